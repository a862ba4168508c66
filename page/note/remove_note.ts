// A note window deletes its own note: it announces it and closes itself; the controller then
// deletes the note (controller/delete_note.ts).
import { close_window, current_window } from "../platform";
import { send } from "../controller/shared/send";

export async function removeNote(noteId: string): Promise<void> {
  send("noteClosed", { noteId }).catch(() => undefined);
  try {
    await close_window(current_window());
  } catch {
    // the controller, told above, deletes the note and closes this window itself
  }
}
