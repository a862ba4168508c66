// A note's stored markup put into its editing area. It is cleaned and grouped in a document of its
// own, where nothing is laid out, then moved into the area: a few groups at once, enough for the
// window, and the rest a batch per task. The web view styles and builds every line it is given
// before its next frame, whether laid out or not (about a second for 64,000 lines on two cores),
// and all windows share its one thread; so a note of megabytes shows its first lines as soon as
// a small note does, and holds no other window back for longer than a batch. Whatever the user
// does first (a key, a click, a paste, a drop, focus) moves the rest in before the web view acts
// on it, so no edit, jump or selection ever sees a part of the note.
import { cleanContent } from "./clean_content";
import { groupLines } from "./line_groups";

/** Groups (or other top-level nodes) moved in at once, before the first frame. */
export const firstGroups = 2;
/** Groups moved in per task after that. */
export const groupsPerTask = 16;

/** Events by which the user reaches the area: each ends the fill first. */
const userEvents = ["keydown", "mousedown", "pointerdown", "beforeinput", "paste", "dragenter", "drop", "focusin", "compositionstart", "contextmenu"];

export interface MarkupFill {
  /** The lines are in groups (line_groups.ts). */
  readonly grouped: boolean;
  /** Moves in at once whatever is still waiting. */
  finish(): void;
  /** Moves in nothing more (the page goes). */
  stop(): void;
}

/**
 * Puts the cleaned `stored` markup into the empty `area`; `filled` runs once all of it is there,
 * at once when the note is small.
 */
export function fillArea(area: HTMLElement, stored: string, filled: (grouped: boolean) => void): MarkupFill {
  const source = cleanContent(stored);
  const grouped = groupLines(source);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let done = false;
  const win = area.ownerDocument.defaultView;

  const moveIn = (count: number) => {
    const part = area.ownerDocument.createDocumentFragment();
    for (let i = 0; i < count && source.firstChild; i++) part.appendChild(source.firstChild);
    area.appendChild(part);
  };
  const end = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    for (const name of userEvents) win?.removeEventListener(name, finish, true);
  };
  const finish = () => {
    if (done) return;
    done = true;
    end();
    moveIn(Infinity);
    filled(grouped);
  };
  const step = () => {
    timer = null;
    moveIn(groupsPerTask);
    if (source.firstChild) timer = setTimeout(step, 0);
    else finish();
  };

  if (!grouped) {
    finish();
  } else {
    // Captured at the window: before any handler of the page, and before the web view's own action.
    for (const name of userEvents) win?.addEventListener(name, finish, true);
    moveIn(firstGroups);
    timer = setTimeout(step, 0);
  }
  return {
    grouped,
    finish,
    stop() {
      done = true;
      end();
    },
  };
}
