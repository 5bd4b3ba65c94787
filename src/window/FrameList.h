// TFrameItem, one section of the form as a row of TB_LL_TableLIST names it, and TFrameItems,
// the window's owning list of them in tree order.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace varnel {

struct TFrameItem {
  std::string SectionKey;  // BL_TNAME upper-cased: the key ShowSection finds the section by
  std::string Caption;     // BL_TCNAME: the tree node and the section title
  std::string TableId;
  std::string TableName;  // BL_TNAME as stored
  std::string TableCaption;
  int MinRows = 0;
  int MaxRows = 0;
  int SortOrder = 0;
  std::string FrameClass;  // BL_Frame as stored
  std::string Memo;
  std::string TipText;   // what a tip frame shows
  std::string BookMark;  // where a tip frame sends the word processor
  // The section's frame, none when none was made. Not owned: section frames belong to the
  // window's edit area, tip frames to the window.
  QWidget* Frame = nullptr;
};

class TFrameItems {
 public:
  TFrameItem& Add() { return *items_.emplace_back(std::make_unique<TFrameItem>()); }
  TFrameItem& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TFrameItem>> items_;
};

}  // namespace varnel
