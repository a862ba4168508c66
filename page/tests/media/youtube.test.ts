import { expect, test } from "vitest";
import { parseYoutubeVideoId, youtubeEmbedUrl } from "../../media/youtube";

test.each([
  ["https://www.youtube.com/watch?v=abc&t=30", "abc"],
  ["https://www.youtube-nocookie.com/watch?v=abc&t=30", "abc"],
  ["https://youtube.com/watch?t=30&v=abc&v=def", "abc"],
  ["https://m.youtube.com/watch?v=a%2Bb+c", "a+b c"],
  ["https://www.youtube.com/watch?t=30", null],
  ["https://www.youtube.com/watch?v=", null],
  ["https://youtu.be/abc?si=xyz", "abc"],
  ["https://youtu.be/abc/more", "abc"],
  ["https://youtu.be/", null],
  ["https://www.youtube.com/embed/abc", "abc"],
  ["https://www.youtube.com/shorts/abc/", "abc"],
  ["https://www.youtube.com/live/abc", "abc"],
  ["https://www.youtube.com/v/abc", "abc"],
  ["https://www.youtube.com/watch/v/abc", "abc"],
  ["https://www.youtube.com/embed//v/abc", "abc"],
  ["https://www.youtube.com/embed/", null],
  ["https://www.youtube.com/channel/abc", null],
  ["https://www.youtube.com/xembed/abc", null],
  ["https://www.youtube-nocookie.com/embed/abc?autoplay=1", "abc"],
  ["  https://youtu.be/abc \u3000", "abc"],
  ["www.youtube.com/watch?v=abc", null],
  ["youtu.be/abc", null],
  ["https://vimeo.com/embed/abc", null],
  ["https://youtu.be.example.com/abc", null],
  ["not an address", null],
  ["", null],
  // An id that would be a step of the path is none; any other stays as found.
  ["https://www.youtube.com/watch?v=..", null],
  ["https://www.youtube.com/watch?v=.", null],
  ["https://www.youtube.com/watch?v=%2e%2e", null],
  ["https://www.youtube.com/watch?v=.%2E", null],
  ["https://www.youtube.com/watch?v=...", "..."],
  ["https://www.youtube.com/watch?v=a..b", "a..b"],
  ["https://www.youtube.com/watch?v=%2e%2e%2f", "../"],
  ["https://www.youtube.com/embed/%2e%2e", null],
  ["https://www.youtube.com/embed/..x", "..x"],
  ["https://youtu.be/..", null],
  ["https://youtu.be/%2E", null],
])("%j gives %j", (text, id) => {
  expect(parseYoutubeVideoId(text)).toBe(id);
});

test("the player address of a web-video note", () => {
  expect(youtubeEmbedUrl({ embedKind: "youtube", videoId: "abc" })).toBe("https://www.youtube.com/embed/abc");
  // An id from an import file stays one path segment of the embed path.
  expect(youtubeEmbedUrl({ embedKind: "youtube", videoId: "../x?y#z" })).toBe(
    "https://www.youtube.com/embed/..%2Fx%3Fy%23z",
  );
  expect(new URL(youtubeEmbedUrl({ embedKind: "youtube", videoId: "../../watch" })!).pathname).toBe(
    "/embed/..%2F..%2Fwatch",
  );
  // Nor can a stored id be a step of the path, or name the embed folder itself.
  for (const videoId of ["..", ".", ""]) expect(youtubeEmbedUrl({ embedKind: "youtube", videoId })).toBeNull();
  expect(youtubeEmbedUrl({ embedKind: "youtube", videoId: "%2e%2e" })).toBe("https://www.youtube.com/embed/%252e%252e");
  expect(youtubeEmbedUrl({ embedKind: "youtube", videoId: "..." })).toBe("https://www.youtube.com/embed/...");
  expect(youtubeEmbedUrl({ embedKind: "other" as "youtube", url: "https://example.com/v" })).toBe("https://example.com/v");
  expect(youtubeEmbedUrl({ embedKind: "other" as "youtube", url: "javascript:alert(1)" })).toBeNull();
  expect(youtubeEmbedUrl({ url: "file:///etc/passwd" })).toBeNull();
  expect(youtubeEmbedUrl({ url: "not an address" })).toBeNull();
});
