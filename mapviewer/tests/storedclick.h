// SPDX-License-Identifier: MIT
#pragma once

// The click on "Suche Städte" as it was made with the whole result held in memory before the
// first row is read, and each row then drawn with ZeichneOrt in turn: the reference that the
// streamed click must look the same as, picture and dialogs, in every case.

namespace kartimo {
class TForm1;
}

// Runs the reference click on the window, in the guard that every handler runs in; Escape and
// closing the window cancel it as they cancel the click.
void storedClick(kartimo::TForm1 &form);
