// Events that the native side keeps for this window until its page says they are handled (a
// sender asks for that with `keep`). A page that comes back after its web process died is handed
// those the page before it had not yet made lasting.
import { bridge, callOperation } from "./bridge";
import { pageEvent, type EventHandler, type Unlisten } from "./events";

interface KeptEvent {
  seq: number;
  event: string;
  /** The label of the window that sent it. */
  sender?: string;
  payload: unknown;
}

const keptEvent = "app:kept";
/** The last kept event handed to the handler. */
let lastSeq = 0;
/** The last one the native side was told it may let go. */
let released = 0;

/**
 * Listens to the events of these names kept for this window: first those still kept from before,
 * then each as it comes; each once, in the order they were sent. Those of other names are not kept
 * for it. The handler must have taken an event into effect when it returns: from then on the event
 * counts in `kept_events_mark`.
 */
export async function listen_kept_events(names: readonly string[], handler: EventHandler): Promise<Unlisten> {
  let caughtUp = false;
  const early: KeptEvent[] = [];
  const take = (e: KeptEvent) => {
    if (typeof e?.seq !== "number" || e.seq <= lastSeq) return;
    lastSeq = e.seq;
    try {
      handler(pageEvent(e.event, e.payload, e.sender));
    } catch (err) {
      console.error(e.event + " handler failed", err);
    }
  };
  // Listening before asking: what comes meanwhile waits behind what was kept before.
  const id = bridge().listen(keptEvent, (_name, payload) => {
    if (caughtUp) take(payload as KeptEvent);
    else early.push(payload as KeptEvent);
  });
  try {
    const before = (await callOperation<KeptEvent[] | null>("event|listen", { event: keptEvent, names })) ?? [];
    caughtUp = true;
    for (const e of [...before, ...early].sort((a, b) => a.seq - b.seq)) take(e);
  } catch (e) {
    bridge().unlisten(id);
    throw e;
  }
  return () => bridge().unlisten(id);
}

/** What a state taken now holds: every kept event up to this mark. */
export function kept_events_mark(): number {
  return lastSeq;
}

/** The state that holds every kept event up to `mark` is lasting now: the native side lets them go. */
export function kept_events_handled(mark: number): void {
  if (mark <= released) return;
  released = mark;
  callOperation("event|unlisten", { event: keptEvent, handled: mark }).catch(() => undefined);
}
