#include "windows/centring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void centrewindow(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    return;
  }
  // Before the first show the window manager has not framed the window yet; frameGeometry()
  // then equals geometry(), and the frame it adds later is small beside the screen.
  const QSize outer = window->frameGeometry().size();
  const QRect area = screen->geometry();
  window->move(area.left() + (area.width() - outer.width()) / 2,
               area.top() + (area.height() - outer.height()) / 2);
}
