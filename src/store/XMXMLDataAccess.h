// TXMXMLDataAccess maps the memory tables to and from the XML data block kept in the document:
// one element per table, one "_ROW" element per row, one attribute per field.
#pragma once

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"

namespace varnel {

// Developer diagnostics (missing tables and columns in a data block, unknown frame classes)
// are always on.
inline constexpr bool ShowDiagnostics = true;

// Something of the block that a load did not take in as the block gave it.
struct LoadLoss {
  enum class What {
    Cut,           // a text longer than its field: only its first `size` bytes were taken
    NotADate,      // a date field's value that is no date: dropped
    NotANumber,    // an integer field's value that is no whole number: dropped
    NotTaken,      // any other value its field refused: dropped
    RowNotStored,  // the row could not be stored (`value` says why): dropped
    ExtraPerson,   // a person row after the first: a form holds one person, dropped
    NoSuchField,   // a value under a name its table has no field of (misspelt): dropped
    NoSuchTable,   // a table the form's data has not (`row`: its rows with values): dropped
  };
  What what;
  std::string table;
  int row = 0;        // the row's place among its table's rows in the block, from 1
  std::string field;  // empty when the whole row was lost
  std::string value;  // the value as the block gave it, trimmed
  int size = 0;       // the field's size in bytes, for a cut

  // The value as a message shows it: a long one is shortened.
  std::string ShownValue() const;
  // What a form's own block of another version of the form holds and this one has not (a
  // column or a table since dropped): such a block is brought to this version without them.
  bool OfAnotherVersion() const { return what == What::NoSuchField || what == What::NoSuchTable; }
};

// How an attribute value went into its field.
enum class ValueTaken { Whole, Cut, Dropped };

class TXMXMLDataAccess {
 public:
  // Appends the table's element with one row element per row under the root element. An
  // error while writing one field leaves that attribute out and goes on.
  static void WriteTable(pugi::xml_node root, const std::string& tableName, data::DataSet& table);
  // The table without moving its cursor or touching its state: its stored rows, and with
  // `pending` the record being edited or inserted as its buffer holds it, with the texts of
  // `typed` (field name -> text) on that record in place of the fields' values.
  static void WriteTableSnapshot(pugi::xml_node root, const std::string& tableName,
                                 const data::DataSet& table, bool pending,
                                 const std::map<std::string, std::string>& typed);
  // Empties the table and fills it from the table element of the root; reports a missing
  // table and unknown attributes through the diagnostics. Values cut or dropped and rows that
  // could not be stored are added to `losses` when it is given.
  static void ReadTable(pugi::xml_node root, const std::string& tableName, data::DataSet& table,
                        std::vector<LoadLoss>* losses = nullptr);
  // Stores one attribute value; a value the field cannot take leaves it empty.
  static ValueTaken SetFieldFromXml(data::Field& field, const std::string& text);
  // Whether the root holds an element of that table.
  static bool HasTable(pugi::xml_node root, const std::string& tableName);
};

// Attribute values are read without leading and trailing spaces and control characters.
std::string TrimXmlValue(const std::string& text);

}  // namespace varnel
