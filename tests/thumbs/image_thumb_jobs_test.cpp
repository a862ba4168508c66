/*
 * Exercises ImageThumbJobs, which makes thumbnails in the background and delivers each answer
 * through its Responder once the GLib default main context runs. The fixture gives every generate
 * call its own optional slot in answers, in call order, and wait_for_answers iterates the main
 * context until no slot is empty. The tests check three things: the later of two requests for one
 * id decides the stored file, changed() keeps a running job from writing, and a failing source
 * creates no directory.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fixtures.h"
#include "thumbs/image_decode.h"
#include "thumbs/image_thumb_jobs.h"

using namespace thumbs;
using namespace thumbs_test;

namespace {

// Runs the main loop until every answer asked for has come.
class ImageThumbJobsTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path local = tmp / "local";
    fs::path dir = local / "thumb";
    ImageThumbJobs jobs;
    std::vector<std::optional<platform::CommandAnswer>> answers;

    void generate(const std::string& id, const fs::path& src) {
        // The slot is fixed by index before it is added; the callback captures i, not a reference,
        // because later calls may reallocate the vector.
        const std::size_t i = answers.size();
        answers.emplace_back();
        jobs.generate(local, id, src.string(),
                      platform::Responder([this, i](const platform::CommandAnswer& a) { answers[i] = a; }));
    }
    void wait_for_answers() {
        while (std::any_of(answers.begin(), answers.end(), [](const auto& a) { return !a; }))
            g_main_context_iteration(nullptr, TRUE);
    }
    std::vector<std::string> names_in_dir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(ImageThumbJobsTest, AnswersOnceMadeAndTheLaterCommandOfAnIdWins) {
    write_png(tmp / "big.png", Picture::solid(2400, 1200, 200, 0, 0));
    write_png(tmp / "small.png", Picture::solid(4, 4, 0, 0, 200));
    generate("a", tmp / "big.png");
    generate("a", tmp / "small.png");  // asked later: its thumbnail stands, whichever is made first
    generate("b", tmp / "big.png");
    generate("../c", tmp / "big.png");
    // Four requests but three jobs: the one for "../c" is not counted, and its answer is a
    // failure.
    EXPECT_EQ(jobs.under_way(), 3u);
    wait_for_answers();
    EXPECT_FALSE(answers[0]->ok);
    EXPECT_EQ(answers[0]->error, "the thumbnail was changed while it was made");
    EXPECT_TRUE(answers[1]->ok);
    EXPECT_EQ(answers[1]->value, (dir / "a.webp").string());
    EXPECT_TRUE(answers[2]->ok);
    EXPECT_FALSE(answers[3]->ok);
    EXPECT_EQ(names_in_dir(), (std::vector<std::string>{"a.webp", "b.webp"}));  // nothing half made stays
    // A width of 4 shows that a.webp holds the small picture, not the first request's.
    EXPECT_EQ(decode_image_file((dir / "a.webp").string(), {})->image.width, 4u);
    EXPECT_EQ(jobs.under_way(), 0u);
}

TEST_F(ImageThumbJobsTest, AThumbnailDeletedWhileItIsMadeIsNotWrittenAfterwards) {
    write_png(tmp / "big.png", Picture::solid(2400, 1200, 200, 0, 0));
    generate("a", tmp / "big.png");
    jobs.changed("a");  // the note was deleted, and its thumbnail with it
    wait_for_answers();
    EXPECT_FALSE(answers[0]->ok);
    EXPECT_TRUE(names_in_dir().empty());
}

TEST_F(ImageThumbJobsTest, AFailureIsAnsweredAndTouchesNoFile) {
    generate("a", tmp / "missing.png");
    wait_for_answers();
    EXPECT_FALSE(answers[0]->ok);
    EXPECT_EQ(answers[0]->error, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(local));
}
