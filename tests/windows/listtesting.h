#pragma once

// Helpers for the tests that drive the main window's game list.

#include <QListView>
#include <QModelIndex>
#include <QStringList>
#include <QTest>

#include <string>

#include "support/cartridge.h"

// A small plain image whose English title is `title`.
inline std::string titledimage(const std::string& title) {
  fixture::cartridgeheader header;
  header.engname = title;
  return fixture::buildplain(header, 0x1000);
}

// The names the list shows, top to bottom.
inline QStringList listed(const QListView* list) {
  QStringList names;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    names << list->model()->index(row, 0).data().toString();
  }
  return names;
}

// The list's entry named `name`, or an invalid index.
inline QModelIndex entry(const QListView* list, const QString& name) {
  const QModelIndexList found =
      list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
  return found.isEmpty() ? QModelIndex() : found.front();
}

// Clicks the entry named `name`, scrolled into view first, as a user would.
inline void clickentry(QListView* list, const QString& name) {
  const QModelIndex index = entry(list, name);
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}
