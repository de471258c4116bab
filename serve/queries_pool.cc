/*
 * Keeps idle Queries objects in a mutex-guarded list: acquire takes one out, waiting if there is
 * none, and the destructor of the Lease puts it back, so the pool must outlive its leases.
 */
#include "serve/queries_pool.h"

#include <stdexcept>

namespace qen::serve {

QueriesPool::QueriesPool(std::size_t count, const QueriesFactory& factory) : size_(count) {
  if (count == 0) throw std::invalid_argument("at least one worker is needed");
  // At most count objects are ever in the list, so giveBack never has to reallocate it.
  free_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) free_.push_back(factory());
}

QueriesPool::Lease::~Lease() {
  // A moved-from lease holds null and returns nothing.
  if (q_) pool_->giveBack(std::move(q_));
}

QueriesPool::Lease QueriesPool::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !free_.empty(); });
  std::unique_ptr<Queries> q = std::move(free_.back());
  free_.pop_back();
  return Lease(*this, std::move(q));
}

void QueriesPool::giveBack(std::unique_ptr<Queries> q) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(q));
  }
  freed_.notify_one();
}

}  // namespace qen::serve
