// Text between Java strings and the engine's single-byte text.
//
// The engine's text is one byte per character, read as ISO 8859-1 (Latin-1):
// bytes 0x80 to 0xFF are the characters U+0080 to U+00FF. The Java Native
// Interface hands strings over in modified UTF-8. Incoming text is decoded
// to one byte per character (a character beyond U+00FF, or a malformed
// sequence, becomes "?"); outgoing text is encoded so that every Java string
// the binding makes is well-formed modified UTF-8, whatever bytes the data
// files hold.
#ifndef QEN_BINDING_JAVA_TEXT_H_
#define QEN_BINDING_JAVA_TEXT_H_

#include <cstddef>
#include <string_view>

namespace qen {

// Decodes the terminated modified UTF-8 text `in` into `out` (outSize bytes,
// terminated; nothing is written when outSize is 0). Decoding stops at the
// end of `in`, at an encoded U+0000, or when out holds outSize - 1
// characters. Returns the number of characters written.
std::size_t FromModifiedUtf8(const char* in, char* out, std::size_t outSize) noexcept;

// Encodes the single-byte text `in` (up to a NUL) as modified UTF-8 into out
// (outSize bytes, terminated; a character that would not fit whole is left
// out with everything after it). Returns the number of bytes written.
std::size_t ToModifiedUtf8(std::string_view in, char* out, std::size_t outSize) noexcept;

}  // namespace qen

#endif  // QEN_BINDING_JAVA_TEXT_H_
