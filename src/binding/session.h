// The native side of one Java `Engine` object: its lock, its binding state
// and its engine instance.
//
// Each orv.qen.Engine object owns one EngineSession, made by the object's
// constructor and named by the object's handle. The session keeps the
// object's data folder (the default folder "/mnt/sdcard/qendata/" until
// SetDataPath), opens its own instance (qen/engine.h) on that folder at the
// first lookup that needs the data, and opens it again at the first lookup
// after the folder was changed. A folder that cannot be opened is tried again
// at the next lookup; until then every lookup answers -4.
//
// The session's mutex serialises the object's methods: threads that share an
// object take turns, one whole method at a time. Sessions share nothing
// mutable, so different objects run side by side.
//
// close() releases the instance and the binding state at once. The session
// itself (its mutex and the closed mark) stays until its object is
// collected, so that a method called on a closed object, even from another
// thread while close() runs, finds the session closed rather than freed.
//
// The process-wide default session works on gBinding and the default
// instance behind the entry points (engine/default_engine.h); it serves native
// callers of the methods, which pass no Java object, and is never closed.
//
// Every member but mutex(), isDefault() and liveSessions() is called with
// mutex() held. Nothing throws but the constructor (std::bad_alloc).
#ifndef QEN_BINDING_SESSION_H_
#define QEN_BINDING_SESSION_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "binding/binding_state.h"

namespace qen {

class EngineSession {
 public:
  // A session of its own: a cleared state, no instance yet, the default folder.
  EngineSession();
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // The process-wide default session.
  static EngineSession& processDefault() noexcept;

  // Sessions of their own that still hold their state (made and not yet
  // closed or destroyed).
  static int liveSessions() noexcept;

  std::mutex& mutex() noexcept { return mutex_; }
  bool isDefault() const noexcept { return isDefault_; }
  bool isClosed() const noexcept { return state_ == nullptr; }

  // The binding state, as it stands (not closed).
  BindingState& state() noexcept { return *state_; }

  // The binding state ready for a lookup: a session of its own has its
  // instance opened on its current folder (the state's engine is null when
  // the folder cannot be opened). Not closed.
  BindingState& prepared() noexcept;

  // Makes path the data folder (a "/" is appended when it has none). An
  // empty path, one with a NUL, or one of more than 254 characters with the
  // "/" is refused and the previous folder stays. Returns whether it was set.
  bool setDataPath(std::string_view path) noexcept;

  // The data folder, ending in "/".
  std::string_view dataFolder() const noexcept;

  // The update calls on the data folder (engine/update_install.h for the
  // results). With an instance open on the folder they go through it, so
  // that the instance answers from the installed files at once; otherwise
  // through the folder alone, and the next lookup opens the new files.
  std::int32_t needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept;
  std::int32_t applyDataUpdate() noexcept;

  // Releases the instance and the state; isClosed() afterwards. Closing
  // again, or closing the default session, does nothing.
  void close() noexcept;

 private:
  struct DefaultTag {};
  explicit EngineSession(DefaultTag) noexcept;

  std::mutex mutex_;
  const bool isDefault_;
  std::unique_ptr<BindingState> own_;  // the state of a session of its own
  BindingState* state_;                // own_, gBinding, or null once closed
  std::string folder_;                 // a session of its own: its data folder
};

}  // namespace qen

#endif  // QEN_BINDING_SESSION_H_
