#include "store/XMXMLDataAccess.h"

#include <algorithm>

#include "platform/support/Text.h"
#include "platform/win/Gbk.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

// Dates travel in the block in one form, whatever the regional settings of the machine that
// writes or reads it: a block always reads back the dates it wrote.
constexpr const char* kBlockDateFormat = "yyyy-MM-dd";

std::string BlockText(data::Field& field) {
  if (field.IsDateTime()) {
    const auto date = field.AsDate();
    return date ? data::FormatDate(*date, kBlockDateFormat) : std::string();
  }
  return field.AsString();
}

// The first child element of the root named exactly as the table.
pugi::xml_node TableElement(pugi::xml_node root, const std::string& tableName) {
  for (pugi::xml_node child : root.children())
    if (child.type() == pugi::node_element && tableName == child.name()) return child;
  return {};
}

}  // namespace

std::string LoadLoss::ShownValue() const {
  constexpr std::size_t kShown = 40;
  const std::string shown = gbk::Truncate(value, kShown);
  return shown.size() < value.size() ? shown + "…" : shown;
}

std::string TrimXmlValue(const std::string& text) {
  return support::Trim(text);
}

void TXMXMLDataAccess::WriteTable(pugi::xml_node root, const std::string& tableName,
                                  data::DataSet& table) {
  pugi::xml_node tableNode = root.append_child(tableName.c_str());
  if (!table.Active()) return;
  table.DisableControls();
  try {
    const std::string rowName = tableName + "_ROW";
    for (table.First(); !table.Eof(); table.Next()) {
      pugi::xml_node row = tableNode.append_child(rowName.c_str());
      for (int i = 0; i < table.FieldCount(); ++i) {
        const std::string name = support::UpperAscii(table.Fields(i).FieldName());
        if (IsBookkeepingField(name)) continue;
        try {
          row.append_attribute(name.c_str()).set_value(BlockText(table.Fields(i)).c_str());
        } catch (const std::exception&) {
          // One field that cannot be written does not cost the others.
        }
      }
    }
    table.First();
  } catch (const std::exception&) {
    // The rest of the table is abandoned; what was written stays.
  }
  table.EnableControls();
}

void TXMXMLDataAccess::WriteTableSnapshot(pugi::xml_node root, const std::string& tableName,
                                          const data::DataSet& table, bool pending,
                                          const std::map<std::string, std::string>& typed) {
  pugi::xml_node tableNode = root.append_child(tableName.c_str());
  if (!table.Active()) return;
  std::vector<const data::DataSet::Row*> rows;
  for (int i = 0; i < table.RecordCount(); ++i) rows.push_back(&table.RowAt(i));
  int current = pending ? table.RecNo() - 1 : -1;
  if (pending && table.GetState() == data::DataSet::State::Edit && current >= 0 &&
      current < static_cast<int>(rows.size()))
    rows[current] = &table.ActiveRow();
  if (const int at = table.PendingInsertIndex(); pending && at >= 0) {
    current = std::min(at, static_cast<int>(rows.size()));
    rows.insert(rows.begin() + current, &table.ActiveRow());
  }
  const std::string rowName = tableName + "_ROW";
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    pugi::xml_node row = tableNode.append_child(rowName.c_str());
    for (int i = 0; i < table.FieldCount(); ++i) {
      const data::Field& field = table.Fields(i);
      const std::string name = support::UpperAscii(field.FieldName());
      if (IsBookkeepingField(name)) continue;
      std::string text;
      const auto found = r == current ? typed.find(name) : typed.end();
      if (found != typed.end()) {
        text = found->second;
      } else if (i < static_cast<int>(rows[r]->size())) {
        const data::Value& value = (*rows[r])[i];
        const auto* date = std::get_if<data::Date>(&value);
        text = date ? data::FormatDate(*date, kBlockDateFormat) : data::ValueToText(value);
      }
      row.append_attribute(name.c_str()).set_value(text.c_str());
    }
  }
}

bool TXMXMLDataAccess::HasTable(pugi::xml_node root, const std::string& tableName) {
  return static_cast<bool>(TableElement(root, tableName));
}

void TXMXMLDataAccess::ReadTable(pugi::xml_node root, const std::string& tableName,
                                 data::DataSet& table, std::vector<LoadLoss>* losses) {
  table.Close();
  table.Open();
  const pugi::xml_node tableNode = TableElement(root, tableName);
  if (!tableNode) {
    if (ShowDiagnostics) TDM::ShowError("(DM) XML中没有  " + tableName + "表 ", 0);
    return;
  }
  try {
    int rowNumber = 0;
    std::vector<LoadLoss> rowLosses;
    for (pugi::xml_node row : tableNode.children()) {
      if (row.type() != pugi::node_element) continue;
      ++rowNumber;
      rowLosses.clear();
      try {
        table.Append();
        for (pugi::xml_attribute attribute : row.attributes()) {
          const std::string name = attribute.name();
          data::Field* field = table.FindField(name);
          if (!field) {
            if (ShowDiagnostics)
              TDM::ShowError("(DM)  " + tableName + "表 中没有 " + name + " 列", 0);
            // An empty one loses nothing (a column of another version of the form).
            if (std::string value = TrimXmlValue(attribute.value()); !value.empty() && losses)
              rowLosses.push_back(
                  {LoadLoss::What::NoSuchField, tableName, rowNumber, name, std::move(value)});
            continue;
          }
          const std::string value = TrimXmlValue(attribute.value());
          const ValueTaken taken = SetFieldFromXml(*field, value);
          if (taken == ValueTaken::Whole || !losses) continue;
          const LoadLoss::What what =
              taken == ValueTaken::Cut                        ? LoadLoss::What::Cut
              : field->DataType() == data::FieldType::Date    ? LoadLoss::What::NotADate
              : field->DataType() == data::FieldType::Integer ? LoadLoss::What::NotANumber
                                                              : LoadLoss::What::NotTaken;
          rowLosses.push_back(
              {what, tableName, rowNumber, field->FieldName(), value, field->Size()});
        }
        table.Post();
        if (losses) losses->insert(losses->end(), rowLosses.begin(), rowLosses.end());
      } catch (const std::exception& e) {
        table.Cancel();  // this row is lost; the next one is read
        if (losses)
          losses->push_back({LoadLoss::What::RowNotStored, tableName, rowNumber, "", e.what()});
      }
    }
  } catch (const std::exception&) {
    // Reading ends here; the rows read so far stay.
  }
}

ValueTaken TXMXMLDataAccess::SetFieldFromXml(data::Field& field, const std::string& text) {
  if (text.empty()) return ValueTaken::Whole;
  try {
    if (field.IsDateTime()) {
      // The block's own form first; a block written under other regional settings as well.
      auto date = data::ParseDate(text, kBlockDateFormat);
      if (!date) date = data::TextToDate(text);
      if (!date) return ValueTaken::Dropped;
      field.SetAsDate(*date);
      return ValueTaken::Whole;
    }
    field.SetAsString(text);
    // A text field keeps what fits its size; GBK never takes more bytes than UTF-8, so only a
    // value longer in UTF-8 than the field can have been cut.
    if (field.DataType() == data::FieldType::Text && field.Size() > 0 &&
        text.size() > static_cast<std::size_t>(field.Size()) &&
        field.AsString().size() < text.size())
      return ValueTaken::Cut;
    return ValueTaken::Whole;
  } catch (const std::exception&) {
    // A value the field cannot take (letters for a number) leaves it empty.
    return ValueTaken::Dropped;
  }
}

}  // namespace varnel
