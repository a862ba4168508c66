// A note's stored markup put into its editing area. It is parsed into a document of its own, where
// nothing runs, loads or is laid out, and each top-level node is cleaned and grouped only as it is
// moved into the area: the first group at once, enough for the window, and the rest a batch per task.
// The web view styles and builds every line it is given before its next frame, whether laid out
// or not (about a second for 64,000 lines on two cores), and all windows share its one thread; so
// a note of megabytes shows its first lines as soon as a small note does (cleaning and grouping
// all its lines first held its first frame back about 0.17 s), and holds no other window back for
// longer than a batch. Whatever the user does first (a key, a click, a paste, a drop, focus) moves
// the rest in before the web view acts on it, so no edit, jump or selection ever sees a part of
// the note.
import { cleanedNodes } from "./clean_content";
import { groupFromLines, inGroups, isLine } from "./line_groups";

/** Groups (or other top-level nodes) moved in at once, before the first frame: one fills a window. */
export const firstGroups = 1;
/** Groups moved in per task after that. */
export const groupsPerTask = 4;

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
  const doc = area.ownerDocument;
  const cleaned = cleanedNodes(stored);
  // The nodes up to the lines of the first groups tell whether the note is grouped at all.
  const head: Node[] = [];
  let lines = 0;
  while (lines < groupFromLines) {
    const node = cleaned();
    if (!node) break;
    head.push(node);
    if (isLine(node)) lines++;
  }
  const grouped = lines >= groupFromLines;
  let taken = 0;
  const all = () => (taken < head.length ? head[taken++] : cleaned());
  const take = grouped ? inGroups(doc, all) : all;
  // The next node or group to move in; null once all are in.
  let ahead = take();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let done = false;
  const win = doc.defaultView;

  const moveIn = (count: number) => {
    const part = doc.createDocumentFragment();
    for (let i = 0; i < count && ahead; i++) {
      part.appendChild(ahead);
      ahead = take();
    }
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
    if (ahead) timer = setTimeout(step, 0);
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
