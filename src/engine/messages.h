// The user's texts for the engine's return codes (shared by the C interface
// and the binding).
#ifndef QEN_ENGINE_MESSAGES_H_
#define QEN_ENGINE_MESSAGES_H_

namespace qen {

// "" for 0 and -6 (search complete), "Unexpected Error" for a code without a
// text of its own.
const char* ErrorText(int code);

}  // namespace qen

#endif  // QEN_ENGINE_MESSAGES_H_
