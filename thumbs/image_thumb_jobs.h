#pragma once
// generate_image_thumb away from the main loop: the picture is decoded, fitted, encoded and
// written beside its place on a worker thread; once it is made, the main thread puts it in its
// place and answers the page, so that no window waits for a big picture. Two pictures are made at most at once: one
// large picture alone takes hundreds of MiB while it is decoded.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/command.h"
#include "platform/worker_jobs.h"

namespace thumbs {

class ImageThumbJobs {
public:
    static constexpr unsigned kMaxRunning = 2;

    // Answers through `responder` when done, as generate_image_thumb would.
    void generate(const std::filesystem::path& app_local_data, const std::string& id, const std::string& src_path,
                  const platform::Responder& responder);
    // Another command changed the id's thumbnail files (a delete, or bytes saved): a thumbnail
    // made before it must not be written over them.
    void changed(const std::string& id);
    std::size_t under_way() const { return jobs_.running() + jobs_.waiting(); }

private:
    platform::WorkerJobs jobs_{kMaxRunning};
    struct IdState {
        std::uint64_t changes = 0;  // how often its files were asked to change
        unsigned jobs = 0;          // its thumbnails being made
    };
    std::map<std::string, IdState> ids_;  // the ids with a thumbnail being made
};

}  // namespace thumbs
