#include "binding/session.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "binding/accessors.h"
#include "engine/default_engine.h"
#include "engine/engine.h"
#include "engine/update_install.h"
#include "qen/qen.h"
#include "runtime/engine_state.h"
#include "text/result_code.h"

namespace qen {
namespace {

std::atomic<int> gLiveSessions{0};

// The folder path normalised as the engine's own data folder is: false when
// it is empty, holds a NUL or does not fit with its "/".
bool NormalisedFolder(std::string_view path, std::string& out) {
  if (path.empty() || std::memchr(path.data(), 0, path.size()) != nullptr) return false;
  const bool addSlash = path.back() != '/';
  if (path.size() + (addSlash ? 1 : 0) >= kQenDirChars) return false;
  out.assign(path);
  if (addSlash) out.push_back('/');
  return true;
}

void CloseInstance(BindingEngine& engine) noexcept { delete std::exchange(engine.instance, nullptr); }

// An instance of its own on `folder`, or none with the reason in `status`.
Engine* OpenInstance(const std::string& folder, std::int32_t& status) noexcept {
  try {
    auto instance = std::make_unique<Engine>();
    const Status opened = instance->openFolder(folder.c_str());
    status = publicCode(opened);
    return opened ? instance.release() : nullptr;
  } catch (const std::bad_alloc&) {
    status = publicCode(Result::openFailed);
  } catch (...) {
    status = publicCode(Result::readFailed);
  }
  return nullptr;
}

}  // namespace

EngineSession::EngineSession()
    : isDefault_(false),
      own_(std::make_unique<BindingState>()),
      state_(own_.get()),
      folder_(kDefaultDataFolder) {
  clear(*state_);
  state_->engine.ownInstance = true;
  gLiveSessions.fetch_add(1, std::memory_order_relaxed);
}

EngineSession::EngineSession(DefaultTag) noexcept : isDefault_(true), state_(&gBinding) {}

EngineSession::~EngineSession() { close(); }

EngineSession& EngineSession::processDefault() noexcept {
  static EngineSession session{DefaultTag{}};
  return session;
}

int EngineSession::liveSessions() noexcept { return gLiveSessions.load(std::memory_order_relaxed); }

BindingState& EngineSession::prepared() noexcept {
  BindingState& state = *state_;
  if (isDefault_) return state;
  BindingEngine& engine = state.engine;
  if (engine.instance != nullptr && engine.folder == folder_) return state;
  CloseInstance(engine);
  try {
    engine.folder = folder_;
  } catch (...) {
    engine.folder.clear();  // no memory: the instance stays closed
    engine.openStatus = QEN_ERR_OPEN;
    return state;
  }
  std::int32_t status = QEN_ERR_OPEN;
  engine.instance = OpenInstance(folder_, status);
  engine.openStatus = engine.instance == nullptr && status < 0 ? status : QEN_ERR_OPEN;
  return state;
}

bool EngineSession::setDataPath(std::string_view path) noexcept {
  if (isDefault_) return qen::setDataPath(path);
  try {
    std::string folder;
    if (!NormalisedFolder(path, folder)) return false;
    folder_ = std::move(folder);
    return true;
  } catch (...) {
    return false;
  }
}

std::string_view EngineSession::dataFolder() const noexcept {
  if (!isDefault_) return folder_;
  try {
    return defaultDataFolder();
  } catch (...) {
    return {};  // no memory for the default instance
  }
}

// The default instance is made at its first use, which may run out of memory.
std::int32_t EngineSession::needDataUpdate(std::int32_t newVersion, std::int32_t rollBack) noexcept {
  if (isDefault_) {
    try {
      return defaultEngine().needDataUpdate(newVersion, rollBack);
    } catch (...) {
      return 0;
    }
  }
  const BindingEngine& engine = state_->engine;
  if (engine.instance != nullptr && engine.folder == folder_)
    return engine.instance->needDataUpdate(newVersion, rollBack);
  return qen::needDataUpdate(folder_, newVersion, rollBack);
}

std::int32_t EngineSession::applyDataUpdate() noexcept {
  if (isDefault_) {
    try {
      return publicCode(defaultEngine().applyDataUpdate());
    } catch (...) {
      return publicCode(Result::writeFailed);
    }
  }
  const BindingEngine& engine = state_->engine;
  if (engine.instance != nullptr && engine.folder == folder_)
    return publicCode(engine.instance->applyDataUpdate());
  return publicCode(qen::applyDataUpdate(folder_));
}

void EngineSession::close() noexcept {
  if (isDefault_ || state_ == nullptr) return;
  CloseInstance(state_->engine);
  state_ = nullptr;
  own_.reset();
  gLiveSessions.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace qen
