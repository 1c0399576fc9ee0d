#pragma once

#include "access/DataSet.h"

#include <QtGlobal>

namespace prodmaster::data {

// An engine's handle on one row; only the engine that handed it out can read it.
using EngineBookmark = quintptr;

// A dataset driven by a record-level database engine: a cursor-based table or query whose
// engine keeps a cursor of its own and hands out bookmarks. Only what RefreshKeepPosition needs.
class EngineDataSet : public access::DataSet
{
public:
    // The engine's entry that precedes a refresh; what it does is the engine's business.
    virtual void engineCheckpoint() = 0;

    // Moves the engine's cursor onto the dataset's current row.
    virtual void syncCursor() = 0;
    // Re-reads the table's rows in place, the cursor staying on its row; false when the engine
    // cannot (the caller then reopens the dataset).
    virtual bool forceReread() = 0;
    // Re-fills the row buffers around the engine's cursor: its row becomes the current row.
    virtual void resync() = 0;

    virtual bool isQuery() const = 0;
    // A one-directional dataset cannot move back.
    virtual bool isOneDirectional() const = 0;

    // The current row's bookmark; there must be a current row. Free every bookmark taken.
    virtual EngineBookmark getBookmark() = 0;
    // Moves the engine's cursor onto the bookmarked row; false (cursor unchanged) when that row
    // no longer exists. The dataset's current row follows only on resync().
    virtual bool setCursorToBookmark(EngineBookmark bookmark) = 0;
    // Called while unwinding too, hence noexcept.
    virtual void freeBookmark(EngineBookmark bookmark) noexcept = 0;
};

} // namespace prodmaster::data
