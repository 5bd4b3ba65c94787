// TXMXMLDataAccess maps the memory tables to and from the XML data block kept in the document:
// one element per table, one "_ROW" element per row, one attribute per field.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "platform/data/DataSet.h"

namespace varnel {

class TXMXMLDataAccess {
 public:
  // Appends the table's element with one row element per row under the root element. An
  // error while writing one field leaves that attribute out and goes on.
  static void WriteTable(pugi::xml_node root, const std::string& tableName, data::DataSet& table);
  // Empties the table and fills it from the table element of the root; reports a missing
  // table and unknown attributes through the diagnostics. Always 1.
  static int ReadTable(pugi::xml_node root, const std::string& tableName, data::DataSet& table);
  // Stores one attribute value; a value the field cannot take leaves it empty.
  static void SetFieldFromXml(data::Field& field, const std::string& text);
};

// Attribute values are read without leading and trailing spaces and control characters.
std::string TrimXmlValue(const std::string& text);

}  // namespace varnel
