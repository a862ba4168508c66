/*
 * Runs jobs on GIO's thread pool, at most state->max_running at once, and queues the rest in
 * state->waiting. A job's work runs on a worker thread and its done callback in the main context.
 * That callback then starts the next waiting jobs. The shared State keeps the count and the queue
 * alive while running tasks hold it.
 */
#include "platform/worker_jobs.h"

#include <gio/gio.h>

#include <utility>

namespace platform {

namespace {

struct Running {
    std::shared_ptr<WorkerJobs::State> state;
    WorkerJobs::Job job;
};

void start(std::shared_ptr<WorkerJobs::State> state, WorkerJobs::Job job);

void start_next(const std::shared_ptr<WorkerJobs::State>& state) {
    // Loops so that several free slots fill at once; it stops when the queue is empty or the limit
    // is reached.
    while (state->running < state->max_running && !state->waiting.empty()) {
        WorkerJobs::Job next = std::move(state->waiting.front());
        state->waiting.pop_front();
        start(state, std::move(next));
    }
}

void start(std::shared_ptr<WorkerJobs::State> state, WorkerJobs::Job job) {
    ++state->running;
    // The callback runs in the main context, where the task is made.
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* r = static_cast<Running*>(g_task_get_task_data(G_TASK(result)));
            // The slot is freed before done runs and the next jobs start, so a job queued from
            // done can take it.
            --r->state->running;
            if (r->job.done) r->job.done();
            start_next(r->state);
        },
        nullptr);
    g_task_set_task_data(task, new Running{std::move(state), std::move(job)},
                         [](gpointer p) { delete static_cast<Running*>(p); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        static_cast<Running*>(data)->job.work();
        g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
}

}  // namespace

void WorkerJobs::run(std::function<void()> work, std::function<void()> done) {
    state_->waiting.push_back(Job{std::move(work), std::move(done)});
    start_next(state_);
}

}  // namespace platform
