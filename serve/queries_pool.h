// A fixed set of Queries objects, one per worker thread, lent to one request
// at a time.
#ifndef QEN_SERVE_QUERIES_POOL_H_
#define QEN_SERVE_QUERIES_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "serve/queries.h"

namespace qen::serve {

class QueriesPool {
 public:
  // Makes `count` objects at once; the factory's exceptions pass through.
  QueriesPool(std::size_t count, const QueriesFactory& factory);

  // A borrowed object, given back when the lease ends.
  class Lease {
   public:
    Lease(QueriesPool& pool, std::unique_ptr<Queries> q) : pool_(&pool), q_(std::move(q)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Queries& operator*() const { return *q_; }
    Queries* operator->() const { return q_.get(); }

   private:
    QueriesPool* pool_;
    std::unique_ptr<Queries> q_;
  };

  // Waits until an object is free. With as many objects as worker threads
  // it never waits.
  Lease acquire();
  std::size_t size() const { return size_; }

 private:
  void giveBack(std::unique_ptr<Queries> q);

  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Queries>> free_;
};

}  // namespace qen::serve

#endif  // QEN_SERVE_QUERIES_POOL_H_
