// The note window's fade. The page draws the note opaque (semi-transparent pixels pile up in the
// web view's store with every repaint) and the window draws it faded: the note's own alpha times
// the dimming, and only the dimming inside the areas that must stay unfaded, the elements marked
// `data-unfaded` (the bar while shown, the opacity popup, the format menu).
import { current_window, set_window_fade, type WindowRect } from "../platform";

/** The note's opacity while click-through mode dims every note. */
export const dimmedOpacity = 0.45;

/** The dimming, read by the frame: a dimmed note is a faded one. */
export const dimming = $state({ on: false });

let noteAlpha = 1;
let sent = "";
let pending = false;
let sending = false;
let settled: Promise<void> = Promise.resolve();

function unfadedAreas(): WindowRect[] {
  const rects: WindowRect[] = [];
  for (const el of document.querySelectorAll("[data-unfaded]")) {
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) rects.push({ x: r.left, y: r.top, width: r.width, height: r.height });
  }
  return rects;
}

function wanted() {
  const unfadedAlpha = dimming.on ? dimmedOpacity : 1;
  const alpha = unfadedAlpha * noteAlpha;
  // The areas matter only where they differ from the rest.
  return { alpha, unfadedAlpha, unfaded: alpha < unfadedAlpha ? unfadedAreas() : [] };
}

async function send(): Promise<void> {
  sending = true;
  try {
    while (pending) {
      pending = false;
      const fade = wanted();
      const key = JSON.stringify(fade);
      if (key === sent) continue;
      sent = key;
      try {
        await set_window_fade(current_window(), fade);
      } catch (e) {
        console.warn("set window fade failed", e);
      }
    }
  } finally {
    sending = false;
  }
}

/** Brings the window's fade up to date; one request at a time, the latest state last. */
function update(): void {
  pending = true;
  if (!sending) settled = send();
}

export function setDimmed(on: boolean): void {
  dimming.on = on;
  update();
}

/** The note's own alpha: its opacity, with its background's alpha folded in. */
export function setNoteAlpha(alpha: number): void {
  noteAlpha = alpha;
  update();
}

/** Resolves once the window has the fade asked for so far. */
export function fadeSettled(): Promise<void> {
  return settled;
}

function insideEditingArea(node: Node): boolean {
  const el = node instanceof Element ? node : node.parentElement;
  return el?.closest("[contenteditable]") != null;
}

/** Follows the unfaded areas as they show, move and hide, and as the window is resized. */
export function watchUnfadedAreas(): () => void {
  const observer = new MutationObserver((records) => {
    // Typing changes only the editing area, which holds no unfaded area.
    if (noteAlpha < 1 && records.some((r) => !insideEditingArea(r.target))) update();
  });
  observer.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["data-unfaded", "style", "class"],
  });
  const onResize = () => update();
  window.addEventListener("resize", onResize);
  return () => {
    observer.disconnect();
    window.removeEventListener("resize", onResize);
  };
}
