// What the section frames share about their tables: which table of the data module a frame
// edits, and how a list frame of the person's child rows adds a record.
#pragma once

#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/ui/DataControls.h"
#include "store/DataModule.h"

namespace varnel {

// The table of DM a frame edits, none while no store is open (the frame still builds its
// layout).
data::DataSet* TableOfDM(data::MemTable TDM::*table);

// Appends a row to `table` that belongs to the current person and is numbered after the
// largest number in `orderField` (taken before the row exists). 1 when it appended, 0 without
// a table or a data module.
int AppendPersonRecord(data::DataSet* table, const std::string& orderField);

// The grid columns of a list of the person's child rows: the bookkeeping columns, the row's own
// GUID and the person's hidden, then `shown`.
std::vector<ui::GridColumn> ChildRowColumns(const std::string& guidField,
                                            std::vector<ui::GridColumn> shown);

}  // namespace varnel
