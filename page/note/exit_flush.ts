// What a note window still owes the controller when the program ends: the editor's last keys, a
// move or resize on its way. The native side asks the note windows before the controller and
// waits for what their answer waits for, so the controller's last save holds it all.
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

/** The answer to the exit request: everything held back is sent, and every send is through. */
export async function flushForExit(): Promise<void> {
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
