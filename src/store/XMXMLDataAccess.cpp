#include "store/XMXMLDataAccess.h"

#include "form/CallContext.h"
#include "platform/support/Text.h"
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

}  // namespace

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

int TXMXMLDataAccess::ReadTable(pugi::xml_node root, const std::string& tableName,
                                data::DataSet& table) {
  table.Close();
  table.Open();
  pugi::xml_node tableNode;
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_element && tableName == child.name()) {
      tableNode = child;
      break;
    }
  }
  if (!tableNode) {
    if (ShowDiagnostics) TDM::ShowError("(DM) XML中没有  " + tableName + "表 ", 0);
    return 1;
  }
  try {
    for (pugi::xml_node row : tableNode.children()) {
      if (row.type() != pugi::node_element) continue;
      try {
        table.Append();
        for (pugi::xml_attribute attribute : row.attributes()) {
          const std::string name = attribute.name();
          data::Field* field = table.FindField(name);
          if (!field) {
            if (ShowDiagnostics)
              TDM::ShowError("(DM)  " + tableName + "表 中没有 " + name + " 列", 0);
            continue;
          }
          SetFieldFromXml(*field, TrimXmlValue(attribute.value()));
        }
        table.Post();
      } catch (const std::exception&) {
        table.Cancel();  // this row is lost; the next one is read
      }
    }
  } catch (const std::exception&) {
    // Reading ends here; the rows read so far stay.
  }
  return 1;
}

void TXMXMLDataAccess::SetFieldFromXml(data::Field& field, const std::string& text) {
  if (text.empty()) return;
  try {
    if (field.IsDateTime()) {
      // The block's own form first; a block written under other regional settings as well.
      auto date = data::ParseDate(text, kBlockDateFormat);
      if (!date) date = data::TextToDate(text);
      if (date) field.SetAsDate(*date);
      return;
    }
    field.SetAsString(text);
  } catch (const std::exception&) {
    // A value the field cannot take (letters for a number) leaves it empty.
  }
}

}  // namespace varnel
