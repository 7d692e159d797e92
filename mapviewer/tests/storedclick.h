// SPDX-License-Identifier: MIT
#pragma once

// The click on "Suche Städte" made with the whole result held in memory before the first row is
// read, and each row then drawn with ZeichneOrt in turn: the reference that the streamed click
// must look the same as, picture and dialogs, in every case.

#include "mapviewer/client/rowstream.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kartimo {
class TForm1;
}

// Every row of the result sets that arrived whole, held until the statement is over.
class StoredRows : public kartimo::RowSink
{
public:
    using Set = std::vector<std::unique_ptr<kartimo::RowChunk>>;
    std::vector<Set> sets;

    void beginSet() override { m_arriving.clear(); }
    void take(std::unique_ptr<kartimo::RowChunk> chunk) override
    {
        m_arriving.push_back(std::move(chunk));
    }
    // Once cancelled, what still arrives is read past, as the window's plot does.
    bool wantsRows() const override { return !m_cancelled; }
    void endSet() override { sets.push_back(std::move(m_arriving)); }
    void cancelled() override { m_cancelled = true; }

private:
    Set m_arriving;
    std::atomic<bool> m_cancelled = false;
};

// Runs the reference click on the window, in the guard that every handler runs in; Escape and
// closing the window cancel it as they cancel the click.
void storedClick(kartimo::TForm1 &form);
