// The editing state of a text note: its editing area, the edits made through the web view's
// editing commands (which keep its undo history whole), the keys, pastes and drops it takes, and
// where the format menu stands.
import { read_primary_selection_text } from "../platform";
import { isAllowedLinkAddress } from "./clean_content";
import { isLineGroup, layOutWhereReached, type GroupLayout } from "./line_groups";
import { fillArea, type MarkupFill } from "./markup_fill";
import { MarkupSync } from "./markup_sync";
import { checkboxHTML, checkboxLinesHTML, reachesFar, headingHTML, headingSizes, shortcutFor, slashCommandAt, textOfMarkup } from "./text_editing";

/** The format menu opens this far below the selection. */
const menuGapPx = 8;

export class TextEditor {
  /** Where the format menu stands (window pixels), or null while it is closed. */
  menu: { x: number; y: number } | null = $state(null);
  textColor = $state("#d22");
  /** A big note's lines sit in groups (line_groups.ts). */
  grouped = $state(false);

  private area: HTMLDivElement | null = null;
  private sync: MarkupSync | null = null;
  private savedRange: Range | null = null;
  // Lays out the line groups of a big note that an edit or a jump reaches.
  private groupLayout: GroupLayout | null = null;
  // The stored markup still being moved into the area.
  private fill: MarkupFill | null = null;
  // A middle-button release pastes the primary selection, but the paste event that follows it
  // carries the clipboard's data: the selection is read by itself.
  private middlePaste = false;
  // Text dragged in from another program comes as plain text, as a paste does; a drag within the
  // note moves its own text as the web view does.
  draggingOwnText = false;

  constructor(private readonly noteId: string) {}

  /** Shows the stored markup in `area` and follows its edits from then on. */
  start(area: HTMLDivElement, stored: string): void {
    this.area = area;
    // The edits are followed once the whole note is in (at once for a small note).
    const fill = fillArea(area, stored, (grouped) => {
      this.fill = null;
      if (grouped) this.groupLayout = layOutWhereReached(area);
      this.sync = new MarkupSync(this.noteId, area, stored);
    });
    this.grouped = fill.grouped;
    if (!this.sync) this.fill = fill;
    // The groups on screen are laid out in the frame after the first.
    if (this.grouped) requestAnimationFrame(() => requestAnimationFrame(() => estimateGroupHeight(area)));
  }

  /** An edit of a selection needs the groups of its ends laid out first; the web view took ends
   * that lay in groups not laid out for other places, so the selection is made again. */
  private layOutForSelection(): void {
    const sel = document.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed || !this.groupLayout) return;
    const { anchorNode, anchorOffset, focusNode, focusOffset } = sel;
    if (anchorNode && focusNode && this.groupLayout.near([anchorNode, focusNode]))
      sel.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
  }

  private layOutForRange(range: Range): void {
    this.groupLayout?.near([range.startContainer, range.endContainer]);
  }

  /** A jump's target, and the selection that a key may replace, are laid out before the web view
   * takes the key: it reads the selection as the key comes, before the input event. The note's
   * first and last groups always are (TextNote.svelte), so a jump to either end needs nothing
   * more; the caret's end of a selection that a jump extends is laid out here. */
  private layOutForKey(e: KeyboardEvent): void {
    if (!this.groupLayout || !this.area) return;
    this.layOutForSelection();
    if (!reachesFar(e)) return;
    const sel = document.getSelection();
    if (sel && sel.rangeCount > 0) this.groupLayout.near([sel.anchorNode, sel.focusNode]);
  }

  stop(): void {
    this.fill?.stop();
    this.sync?.stop();
    this.sync = null;
  }

  /** Tells the edits to the other windows now. */
  save(): void {
    this.sync?.send();
  }

  /** Typing: told at a pause. */
  onInput = (): void => this.sync?.sendSoon();

  /** What typing holds back, told now (the window goes, the user turns elsewhere, the program ends). */
  flush = (): Promise<void> | undefined => this.sync?.flush();

  /** Another window asks for the whole markup. */
  wholeWanted(): void {
    this.fill?.finish();
    this.sync?.wholeWanted();
  }

  closeMenu(): void {
    this.menu = null;
  }

  runEditCommand(name: string, value?: string): void {
    if (!this.area) return;
    this.area.focus();
    document.execCommand(name, false, value);
    if (name === "undo" || name === "redo") this.showStoredTicks();
    this.save();
  }

  /** A command of the format menu: made, and the menu closes. */
  command(name: string, value?: string): void {
    this.runEditCommand(name, value);
    this.closeMenu();
  }

  // A box brought back by undo or redo may show the tick it had when it left; the attribute is
  // the state that the markup stores.
  private showStoredTicks(): void {
    for (const box of this.area?.querySelectorAll<HTMLInputElement>('input[type="checkbox"]') ?? [])
      box.checked = box.hasAttribute("checked");
  }

  private replaceRange(range: Range, html: string): void {
    const sel = document.getSelection();
    if (!sel) return;
    this.layOutForRange(range);
    sel.removeAllRanges();
    sel.addRange(range);
    document.execCommand("insertHTML", false, html);
  }

  saveSelection = (): void => {
    const sel = document.getSelection();
    if (sel && sel.rangeCount > 0) this.savedRange = sel.getRangeAt(0).cloneRange();
  };

  restoreSelection(): boolean {
    const sel = document.getSelection();
    if (!this.area || !this.savedRange || !sel) return false;
    this.area.focus();
    sel.removeAllRanges();
    sel.addRange(this.savedRange.cloneRange());
    return true;
  }

  wrapSelection(property: string, value: string): void {
    if (!this.restoreSelection()) return;
    const sel = document.getSelection();
    if (!this.area || !sel || sel.rangeCount === 0) return;
    const range = sel.getRangeAt(0);
    if (range.collapsed || !this.area.contains(range.commonAncestorContainer)) return;
    const span = document.createElement("span");
    span.style.setProperty(property, value);
    try {
      range.surroundContents(span);
    } catch {
      // The range's ends lie in different elements: carry the selected parts over.
      span.appendChild(range.extractContents());
      range.insertNode(span);
    }
    const inner = document.createRange();
    inner.selectNodeContents(span);
    sel.removeAllRanges();
    sel.addRange(inner);
    this.savedRange = inner.cloneRange();
    this.save();
  }

  setTextColor(color: string): void {
    this.textColor = color;
    this.wrapSelection("color", color);
    this.closeMenu();
  }

  setFontSize(px: number): void {
    this.wrapSelection("font-size", `${px}px`);
    this.closeMenu();
  }

  insertCheckboxes(): void {
    if (!this.restoreSelection() || !this.area) return;
    this.area.focus();
    const sel = document.getSelection();
    if (!sel || sel.rangeCount === 0) return;
    const range = sel.getRangeAt(0);
    if (range.collapsed) {
      document.execCommand("insertHTML", false, checkboxHTML);
    } else {
      // The rendered text tells the lines, whatever blocks and breaks make them.
      const box = document.createElement("div");
      box.style.position = "absolute";
      box.style.left = "-9999px";
      box.appendChild(range.cloneContents());
      document.body.appendChild(box);
      const text = box.innerText ?? box.textContent ?? "";
      box.remove();
      // Whole lines: the edit stays inside the first line's block, never joining the line above.
      this.replaceRange(this.withinFirstBlock(range), checkboxLinesHTML(text));
    }
    this.save();
    this.closeMenu();
  }

  private insertHeading(range: Range, px: number): void {
    const sel = document.getSelection();
    if (!sel || !this.area) return;
    this.replaceRange(range, headingHTML(px));
    const span = this.area.querySelector<HTMLSpanElement>("span[data-heading]");
    if (!span) return;
    span.removeAttribute("data-heading");
    // The zero-width space gives the caret a place inside the span.
    const mark = span.firstChild;
    if (!mark) return;
    const caret = document.createRange();
    caret.setStart(mark, mark.textContent?.length ?? 0);
    caret.collapse(true);
    sel.removeAllRanges();
    sel.addRange(caret);
  }

  // The first line's block holds a range that starts at the end of the line above, so the
  // replacement does not run into that line.
  private withinFirstBlock(range: Range): Range {
    const r = range.cloneRange();
    const start = r.startContainer;
    const atEnd = start.nodeType === Node.TEXT_NODE ? r.startOffset === (start as Text).length : r.startOffset === start.childNodes.length;
    if (!atEnd || !this.area) return r;
    const walker = document.createTreeWalker(this.area, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    walker.currentNode = start;
    for (let n = walker.nextNode(); n && r.intersectsNode(n); n = walker.nextNode()) {
      if (n.nodeType === Node.TEXT_NODE && (n as Text).length > 0) {
        r.setStart(n, 0);
        break;
      }
    }
    return r;
  }

  /** The address of the link that holds the caret, or "". */
  enclosingLinkHref(): string {
    let node: Node | null = document.getSelection()?.anchorNode ?? null;
    while (node && node !== this.area) {
      if (node instanceof HTMLAnchorElement) return node.getAttribute("href") ?? "";
      node = node.parentNode;
    }
    return "";
  }

  /** Links the selection; false for an address that is not taken. */
  applyLink(address: string): boolean {
    const trimmed = address.trim();
    // Only web, mail and telephone addresses: anything else could run script when clicked.
    if (!trimmed || !isAllowedLinkAddress(trimmed)) return false;
    if (!this.restoreSelection()) return false;
    this.command("createLink", trimmed);
    return true;
  }

  removeLink(): void {
    if (!this.restoreSelection()) return;
    this.command("unlink");
  }

  onKeyDown = (e: KeyboardEvent): void => {
    this.layOutForKey(e);
    const action = shortcutFor(e);
    if (!action) return;
    e.preventDefault();
    if (action.kind === "checkboxes") {
      this.saveSelection();
      this.insertCheckboxes();
    } else if (action.kind === "size") {
      this.saveSelection();
      this.setFontSize(action.px);
    } else {
      this.runEditCommand(action.name);
    }
  };

  onBeforeInput = (e: InputEvent): void => {
    this.layOutForSelection();
    if (e.inputType !== "insertText" || e.data !== " " || e.isComposing) return;
    const sel = document.getSelection();
    const node = sel?.anchorNode;
    if (!sel || !node || node.nodeType !== Node.TEXT_NODE) return;
    const text = node as Text;
    const offset = sel.anchorOffset;
    const command = slashCommandAt(text.data.slice(0, offset));
    if (!command) return;
    e.preventDefault();
    // The command text and what takes its place are one edit, undone as one.
    const typed = document.createRange();
    typed.setStart(text, offset - command.length);
    typed.setEnd(text, offset);
    if (command.keyword === "todo") this.replaceRange(typed, checkboxHTML);
    else if (command.keyword === "hr") this.replaceRange(typed, "<hr><br>");
    else this.insertHeading(typed, headingSizes[command.keyword]);
    this.save();
  };

  onPaste = (e: ClipboardEvent): void => {
    // Only plain text: formatting, images and files never reach the note.
    e.preventDefault();
    if (this.middlePaste) {
      this.middlePaste = false;
      void read_primary_selection_text()
        .catch(() => "")
        .then((text) => {
          if (text && this.area?.contains(document.getSelection()?.anchorNode ?? null))
            document.execCommand("insertText", false, text);
          this.save();
        });
      return;
    }
    const text = e.clipboardData?.getData("text/plain") ?? "";
    if (text) document.execCommand("insertText", false, text);
    this.save();
  };

  // Dropped files are the window's (media notes).
  onDrop = (e: DragEvent): void => {
    if (this.draggingOwnText || !e.dataTransfer) return;
    e.preventDefault();
    const data = e.dataTransfer;
    const text = data.types.includes("text/plain") ? data.getData("text/plain") : textOfMarkup(data.getData("text/html"));
    const at = document.caretRangeFromPoint?.(e.clientX, e.clientY);
    if (!this.area || !text) return;
    this.area.focus();
    if (at && this.area.contains(at.startContainer)) {
      const sel = document.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(at);
    }
    document.execCommand("insertText", false, text);
    this.save();
  };

  onClick = (e: MouseEvent): void => {
    const t = e.target;
    if (!(t instanceof HTMLInputElement) || t.type !== "checkbox" || !this.area) return;
    // The attribute carries the ticked state into the stored markup; a fresh box in its place
    // makes the tick an edit that undo can take back.
    this.area.focus();
    const box = document.createRange();
    box.selectNode(t);
    this.replaceRange(box, t.checked ? '<input type="checkbox" checked="">' : '<input type="checkbox">');
    this.save();
  };

  onMouseUp = (e: MouseEvent): void => {
    if (e.button === 1) {
      this.middlePaste = true;
      setTimeout(() => (this.middlePaste = false), 0);
      return;
    }
    // The selection is final only after the release has been handled.
    setTimeout(() => {
      const sel = document.getSelection();
      if (!this.area || !sel || sel.rangeCount === 0 || sel.isCollapsed) return;
      if (sel.toString().trim() === "" || !this.area.contains(sel.anchorNode)) return;
      this.saveSelection();
      const r = sel.getRangeAt(0).getBoundingClientRect();
      this.menu = { x: r.left, y: r.bottom + menuGapPx };
    }, 0);
  };

  onContextMenu = (e: MouseEvent): void => {
    const sel = document.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed || sel.toString() === "") {
      this.closeMenu();
      return;
    }
    e.preventDefault();
    this.saveSelection();
    this.menu = { x: e.clientX, y: e.clientY + menuGapPx };
  };
}

// Groups not yet laid out take the height of the first one, so the scroll bar tells the note's
// length about right.
function estimateGroupHeight(area: HTMLDivElement): void {
  const first = area.firstElementChild;
  const height = first && isLineGroup(first, area) ? first.getBoundingClientRect().height : 0;
  if (height > 0) area.style.setProperty("--line-group-height", `${Math.ceil(height)}px`);
}
