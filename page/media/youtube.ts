// Web-video addresses: the video id of a YouTube address, and the address of its embedded player.
import type { NoteRecord } from "../controller/shared/note_types";

const shortLinkHost = "youtu.be";
const mainDomain = "youtube.com";
const privacyDomain = "youtube-nocookie.com";
const embedOrigin = "https://www.youtube.com";

// Trims the ASCII white space and the ideographic space that a pasted address may carry.
const blanks = /^[\s\u3000]+|[\s\u3000]+$/g;
const idAfterSegment = /\/(?:embed|shorts|live|v)\/([^/]+)/;

/**
 * The id when it can stand as one path segment of the provider's addresses, else null. Escaped,
 * any text is one segment but "." and "..", which the address would take as a step up or none
 * (an escape leaves dots alone), and "", which would name the folder itself.
 */
export function plainVideoId(id: unknown): string | null {
  return typeof id === "string" && id !== "" && id !== "." && id !== ".." ? id : null;
}

/** The video id of a YouTube address as typed, or null. */
export function parseYoutubeVideoId(text: string): string | null {
  return plainVideoId(videoIdOf(text));
}

function videoIdOf(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text.replace(blanks, ""));
  } catch {
    return null;
  }
  const host = url.hostname;
  if (host === shortLinkHost) {
    const first = url.pathname.slice(1).split("/")[0];
    return first ? first : null;
  }
  if (host.endsWith(mainDomain) || host.endsWith(privacyDomain)) {
    if (url.pathname === "/watch") return url.searchParams.get("v") || null;
    return idAfterSegment.exec(url.pathname)?.[1] ?? null;
  }
  return null;
}

/**
 * The address of a web-video note's player, or null (the frame stays empty). The id goes in as one
 * path segment, so an id from an import file cannot point the frame anywhere else on the host.
 */
export function youtubeEmbedUrl(note: Pick<NoteRecord, "embedKind" | "videoId" | "url">): string | null {
  if (note.embedKind === "youtube") {
    const id = plainVideoId(note.videoId);
    return id === null ? null : `${embedOrigin}/embed/${encodeURIComponent(id)}`;
  }
  if (typeof note.url !== "string") return null;
  try {
    const url = new URL(note.url);
    return url.protocol === "http:" || url.protocol === "https:" ? note.url : null;
  } catch {
    return null;
  }
}
