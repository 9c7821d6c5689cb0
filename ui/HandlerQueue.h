// The runner that keeps the window's handlers from overlapping: one runs at a
// time. A wait of a handler pumps events, so a click can arrive inside another
// handler's wait; it is queued then and runs when that one has ended, if it is
// still meant by then. Plain C++ (no widgets): the window gives it each
// handler as a function and says how to tell whether a queued click is still
// meant; the tests drive it without a window.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace Ui {

// Id names the handlers; Id{} is none.
template <typename Id>
class HandlerQueue {
  public:
    using Body = std::function<void()>;
    // Asked when a queued handler's turn comes: false drops it.
    using Meant = std::function<bool()>;

    // whenIdle runs each time the last handler has ended (none runs, none waits).
    explicit HandlerQueue(std::function<void()> whenIdle) : whenIdle_(std::move(whenIdle)) {}

    // Runs body now, or queues it behind the handler that runs. A handler
    // that runs or waits already is not queued again; one that does not
    // queue (a timer's tick: the next one comes soon) is dropped while another
    // runs. Nothing runs once closed.
    void Run(Id id, Body body, Meant meant = {}, bool queues = true) {
        if (closed_) return;
        if (running_ != Id{}) {
            if (id == running_ || !queues) return;
            for (const Entry& entry : queue_)
                if (entry.id == id) return;
            queue_.push_back({id, std::move(body), std::move(meant)});
            return;
        }
        running_ = id;
        body();
        while (!queue_.empty() && !closed_) {
            Entry next = std::move(queue_.front());
            queue_.pop_front();
            // What ran meanwhile may have taken the click's meaning away.
            if (next.meant && !next.meant()) continue;
            running_ = next.id;
            next.body();
        }
        running_ = Id{};
        whenIdle_();
    }

    // Runs body at once inside the handler that runs (one that only waits for
    // the operator), as id meanwhile; then that one runs again.
    void RunInside(Id id, const Body& body) {
        const Id outer = running_;
        running_ = id;
        body();
        running_ = outer;
    }

    // Drops the handlers waiting and refuses new ones (the window unloads).
    void Close() {
        closed_ = true;
        queue_.clear();
    }

    Id Running() const { return running_; }
    std::size_t Queued() const { return queue_.size(); }

  private:
    struct Entry {
        Id id;
        Body body;
        Meant meant;
    };

    std::function<void()> whenIdle_;
    Id running_{};
    bool closed_ = false;
    std::deque<Entry> queue_;
};

}  // namespace Ui
