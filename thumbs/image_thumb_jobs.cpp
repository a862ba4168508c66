/*
 * Runs thumbnail creation on the worker pool and finishes it in the completion callback. Per id it
 * keeps a change counter and a count of jobs under way, so that only a result with no later
 * request or change since it began is placed.
 */
#include "thumbs/image_thumb_jobs.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "thumbs/image_thumb.h"
#include "thumbs/thumb_commands.h"
#include "thumbs/thumb_names.h"

namespace thumbs {

void ImageThumbJobs::generate(const std::filesystem::path& app_local_data, const std::string& id,
                              const std::string& src_path, const platform::Responder& responder) {
    using platform::CommandAnswer;
    if (!is_plain_file_name(id)) {
        responder.answer(CommandAnswer::failure(name_rule_error("id")));
        return;
    }
    // A newer thumbnail of the same id, asked for while this one is made, replaces it: the later
    // command wins, whichever picture is done first.
    IdState& state = ids_[id];
    // Each request and each changed() call bumps the counter, and the job keeps the value it saw.
    // If the counter differs at completion, the staged file is unlinked and the request fails.
    const std::uint64_t change = ++state.changes;
    ++state.jobs;
    auto staged = std::make_shared<Result<std::filesystem::path>>(Result<std::filesystem::path>::fail(""));
    jobs_.run([staged, app_local_data, id, src_path] {
                  *staged = stage_image_thumb(app_local_data, id, make_image_thumb(src_path));
              },
              [this, staged, id, change, responder] {
                  IdState& s = ids_[id];
                  const bool latest = s.changes == change;
                  // The entry goes with its last job, so changed() on an id with nothing under way
                  // does nothing.
                  if (--s.jobs == 0) ids_.erase(id);
                  if (!*staged) {
                      responder.answer(CommandAnswer::failure(staged->error()));
                  } else if (!latest) {
                      ::unlink(staged->value().c_str());
                      responder.answer(CommandAnswer::failure("the thumbnail was changed while it was made"));
                  } else {
                      responder.answer(place_image_thumb(staged->value(), id));
                  }
              });
}

void ImageThumbJobs::changed(const std::string& id) {
    auto it = ids_.find(id);
    if (it != ids_.end()) ++it->second.changes;
}

}  // namespace thumbs
