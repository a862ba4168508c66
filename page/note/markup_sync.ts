// What a text note's edits tell the other windows: the part of the markup that changed, as a
// splice of the text that they hold, or the whole markup when they hold another text; typing is
// told at most once per short while, and whatever is held back goes before the window does.
import { findNote } from "../controller/shared/note_list.svelte";
import { patchNote, tellNoteSplice } from "../controller/shared/tell";
import { EditorMarkup } from "./editor_markup";
import { isLineGroup } from "./line_groups";
import { typingSendMs } from "./text_editing";
import { trackSend } from "./exit_flush";

export class MarkupSync {
  private readonly markup: EditorMarkup;
  // The record's markup in this window's copy, which the other windows' splices start from; null
  // when it is not the editing area's (the stored markup was cleaned, or the whole is asked for).
  private heldMarkup: string | null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  /** `area` shows `stored`, the record's markup, as cleaned. */
  constructor(
    private readonly noteId: string,
    area: HTMLElement,
    stored: string,
  ) {
    this.markup = new EditorMarkup(area, (el) => isLineGroup(el, area));
    this.heldMarkup = this.markup.whole() === stored ? stored : null;
  }

  /** Tells the edits now; answers the send, if any. */
  send(): Promise<void> | undefined {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const sent = this.sendMarkup();
    if (sent) trackSend(sent);
    return sent;
  }

  /** An edit by typing: told with the others of its burst, `typingSendMs` after the first. */
  sendSoon(): void {
    this.timer ??= setTimeout(() => this.send(), typingSendMs);
  }

  /** What typing still holds back, told now. */
  flush(): Promise<void> | undefined {
    return this.timer !== null ? this.send() : undefined;
  }

  /** A window whose copy is not the text the splices are made from asks for the whole. */
  wholeWanted(): void {
    this.heldMarkup = null;
    this.send();
  }

  stop(): void {
    this.flush();
    this.markup.disconnect();
  }

  // This window's copy of the record keeps the markup it last sent whole (the splices are not
  // made in it): another text there is another window's change, and the whole goes out again.
  private sendMarkup(): Promise<void> | undefined {
    const held = findNote(this.noteId)?.contentHTML;
    if (this.heldMarkup === null || held !== this.heldMarkup) {
      const whole = this.markup.whole();
      this.heldMarkup = whole;
      return patchNote(this.noteId, { contentHTML: whole });
    }
    this.heldMarkup = held; // the record's own copy: the next comparison is by reference
    const splice = this.markup.take();
    return splice ? tellNoteSplice(this.noteId, splice) : undefined;
  }
}
