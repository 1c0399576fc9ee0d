#pragma once

namespace prodmaster::access {
class DataSet;
}

namespace prodmaster::data {

// Re-reads the dataset from its source keeping the same row current. Engine-driven datasets
// (EngineDataSet) in browse state also get that row shown at the same place in the first
// attached control's window; they return true. Any other dataset just gets its own refresh()
// (false), an engine dataset in another state nothing at all (false), no dataset false.
// Failures go on to the caller, after controls are enabled again and bookmarks freed.
bool RefreshKeepPosition(access::DataSet *dataSet);

} // namespace prodmaster::data
