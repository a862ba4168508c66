// Following the pointer on the whole page while a button is held. A drag ends with the release;
// a cancellation, a lost pointer capture or the window losing the focus end it too, so it never
// outlives the gesture (the release may then never reach the page).

export interface PointerFollower {
  move?(event: PointerEvent): void;
  /** The button was released: the gesture is complete. */
  release?(event: PointerEvent): void;
  /** The gesture was broken off. */
  cancel?(): void;
}

/** Watches the pointer until the gesture ends or the returned stop is called. */
export function followPointer(follower: PointerFollower): () => void {
  const onMove = (e: PointerEvent) => follower.move?.(e);
  const onUp = (e: PointerEvent) => {
    stop();
    follower.release?.(e);
  };
  const onCancel = () => {
    stop();
    follower.cancel?.();
  };
  function stop(): void {
    window.removeEventListener("pointermove", onMove, true);
    window.removeEventListener("pointerup", onUp, true);
    window.removeEventListener("pointercancel", onCancel, true);
    window.removeEventListener("lostpointercapture", onCancel, true);
    window.removeEventListener("blur", onCancel);
  }
  window.addEventListener("pointermove", onMove, true);
  window.addEventListener("pointerup", onUp, true);
  window.addEventListener("pointercancel", onCancel, true);
  window.addEventListener("lostpointercapture", onCancel, true);
  window.addEventListener("blur", onCancel);
  return stop;
}

/** A move that starts a drag: more than this many pixels from the press on either axis. */
export const dragStartDistance = 5;

/**
 * After a press, the first move beyond the start distance calls `onStart` with that move; the
 * drag then runs until the gesture ends, which calls `onEnd`. A gesture that ends before starts
 * nothing.
 */
export function watchDragStart(press: PointerEvent, onStart: (move: PointerEvent) => void, onEnd: () => void): void {
  const stop = followPointer({
    move(e) {
      if (Math.abs(e.clientX - press.clientX) <= dragStartDistance && Math.abs(e.clientY - press.clientY) <= dragStartDistance)
        return;
      stop();
      onStart(e);
      followPointer({ release: onEnd, cancel: onEnd });
    },
  });
}
