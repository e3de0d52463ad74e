#include "dir_store_writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace quillframe_host_native::presets {

using quillframe::presets::NewPresetsWrite;

struct DirStore::Writer::Work {
  Work(const std::filesystem::path& root, files::Disk& disk) : store(root, disk) {}

  // The thread: each group in turn until asked to stop, then the rest answered as stopped.
  void run() {
    for (;;) {
      std::shared_ptr<NewPresetsWrite> group;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping.load(std::memory_order_relaxed) || !waiting.empty(); });
        if (stopping.load(std::memory_order_relaxed)) break;
        group = std::move(waiting.front());
        waiting.pop_front();
      }
      group->results = store.write_group(group->presets, stopping);
      group->finish();
    }
    {
      const std::lock_guard lock(mutex);
      for (auto& group : waiting) {
        group->results.assign(group->presets.size(), quillframe_core::fail(std::string(STOPPED)));
        group->finish();
      }
      waiting.clear();
    }
    ended.store(true, std::memory_order_release);
  }

  DirStore store;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<NewPresetsWrite>> waiting;  // under `mutex`
  std::atomic<bool> stopping{false};                      // set by the store's end
  std::atomic<bool> ended{false};                         // set by the thread, last
};

namespace {

// The threads of stores that ended, joined by `end_closed_writers`, or by a later store's
// end once they have ended themselves.
struct Closed {
  struct Thread {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> ended;  // its work's, which it keeps alive
  };
  std::mutex mutex;
  std::vector<Thread> threads;
};

// Never destroyed: at the process's exit a thread may still be writing.
Closed& closed() {
  static Closed* const threads = new Closed;
  return *threads;
}

}  // namespace

DirStore::Writer::Writer(const std::filesystem::path& root, files::Disk& disk)
    : work_(std::make_shared<Work>(root, disk)), thread_([work = work_] { work->run(); }) {}

DirStore::Writer::~Writer() {
  {
    const std::lock_guard lock(work_->mutex);
    work_->stopping.store(true, std::memory_order_relaxed);
  }
  work_->wake.notify_one();
  Closed& threads = closed();
  const std::lock_guard lock(threads.mutex);
  // Those that ended are gone at once: joining one waits for nothing but its return.
  std::erase_if(threads.threads, [](Closed::Thread& closed) {
    if (!closed.ended->load(std::memory_order_acquire)) return false;
    closed.thread.join();
    return true;
  });
  const std::shared_ptr<const std::atomic<bool>> ended(work_, &work_->ended);
  threads.threads.push_back({std::move(thread_), ended});
}

void DirStore::Writer::add(std::shared_ptr<NewPresetsWrite> group) {
  {
    const std::lock_guard lock(work_->mutex);
    work_->waiting.push_back(std::move(group));
  }
  work_->wake.notify_one();
}

void end_closed_writers() {
  Closed& threads = closed();
  std::vector<Closed::Thread> ending;
  {
    const std::lock_guard lock(threads.mutex);
    ending.swap(threads.threads);
  }
  for (Closed::Thread& closed : ending) closed.thread.join();
}

}  // namespace quillframe_host_native::presets
