// WebKitGTK's player can stay "waiting" for good just after it starts while the web process is
// busy: a buffering report it handles after the file has been read whole leaves it paused for
// buffering with nothing left to read. A pause and a play make it look at its buffer again; that
// is done only when the whole file is buffered and the time has stood still since.

const stillMs = 500;

function wholeFileBuffered(player: HTMLMediaElement): boolean {
  const b = player.buffered;
  return Number.isFinite(player.duration) && b.length > 0 && b.end(b.length - 1) >= player.duration - 0.05;
}

// Watches the player until the returned function is called.
export function restartStuckPlayer(player: HTMLMediaElement): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onWaiting = (): void => {
    const at = player.currentTime;
    clearTimeout(timer);
    timer = setTimeout(() => {
      const stuck = !player.paused && !player.ended && !player.seeking && player.currentTime === at;
      if (!stuck || !wholeFileBuffered(player)) return;
      player.pause();
      void player.play().catch(() => {});
    }, stillMs);
  };
  player.addEventListener("waiting", onWaiting);
  return () => {
    clearTimeout(timer);
    player.removeEventListener("waiting", onWaiting);
  };
}
