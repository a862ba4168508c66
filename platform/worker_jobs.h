#pragma once
// Work too long for the main loop (a picture's decode and encode): each job's work runs on a
// worker thread, at most `max_running` jobs at once and the others waiting their turn in order,
// and its completion runs on the main thread once the work is done. Made and used on the main
// thread only.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace platform {

class WorkerJobs {
public:
    explicit WorkerJobs(unsigned max_running) : state_(std::make_shared<State>(max_running)) {}
    WorkerJobs(const WorkerJobs&) = delete;
    WorkerJobs& operator=(const WorkerJobs&) = delete;

    // `work` runs on a worker thread and must touch nothing that the main thread uses; `done`
    // runs on the main thread after it.
    void run(std::function<void()> work, std::function<void()> done);
    std::size_t running() const { return state_->running; }
    std::size_t waiting() const { return state_->waiting.size(); }

    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    // Shared with the jobs under way, which may end after their owner.
    struct State {
        explicit State(unsigned max) : max_running(max ? max : 1) {}
        unsigned max_running;
        std::size_t running = 0;
        std::deque<Job> waiting;
    };

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
