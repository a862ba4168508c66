// Enter and Escape in a one-line input (the URL row, the folder row, the tag editor). The Enter
// that confirms an input method's composition (Japanese input) belongs to the input method.
export function onEnterEscape(onEnter: () => void, onEscape: () => void): (e: KeyboardEvent) => void {
  return (e) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === "Enter") {
      e.preventDefault();
      onEnter();
    } else if (e.key === "Escape") {
      e.preventDefault();
      onEscape();
    }
  };
}
