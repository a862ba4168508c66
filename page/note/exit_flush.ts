// What a note window still owes the controller when the program ends: the editor's last keys, a
// move or resize on its way. The native side asks the note windows before the controller and
// waits for what their answer waits for, so the controller's last save holds it all.
import type { ExitRequest } from "../platform";

type Flush = () => Promise<unknown> | void;

const flushes = new Set<Flush>();
const sending = new Set<Promise<unknown>>();

/** `flush` sends what it holds back when the program ends; the answer stops that. */
export function flushOnExit(flush: Flush): () => void {
  flushes.add(flush);
  return () => flushes.delete(flush);
}

/** A send under way that the end of the program waits for. */
export function trackSend(send: Promise<unknown>): void {
  sending.add(send);
  const done = () => sending.delete(send);
  send.then(done, done);
}

// The view hands key presses to the page one at a time: at the exit request some may still be on
// their way. The page counts those it has seen, and waits for the rest before it sends.
let keyDowns = 0;
let keysAwaited: { count: number; arrived: () => void } | null = null;

/** Counts the key presses that reach the page from now on (before the window is first shown). */
export function countKeyPresses(): () => void {
  const counted = () => {
    keyDowns++;
    // What the key does (its input) happens in this same task: the wait ends after it.
    if (keysAwaited && keyDowns >= keysAwaited.count) setTimeout(keysAwaited.arrived, 0);
  };
  window.addEventListener("keydown", counted, true);
  return () => window.removeEventListener("keydown", counted, true);
}

function keyPressesArrived(count: number): Promise<void> {
  if (keyDowns >= count) return Promise.resolve();
  return new Promise((resolve) => {
    keysAwaited = {
      count,
      arrived: () => {
        keysAwaited = null;
        resolve();
      },
    };
  });
}

/**
 * The answer to the exit request: once the key presses the view was handed have all come in,
 * everything held back is sent, and every send is through. (The native side stops waiting
 * after a while in any case.)
 */
export async function flushForExit(request: ExitRequest = {}): Promise<void> {
  if (typeof request.keyPresses === "number") await keyPressesArrived(request.keyPresses);
  const flushed = [...flushes].map((flush) => {
    try {
      return flush();
    } catch (e) {
      console.warn("exit flush failed", e);
      return undefined;
    }
  });
  await Promise.allSettled([...sending, ...flushed]);
}
