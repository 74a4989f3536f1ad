#pragma once

class QWidget;

// Puts the window's outer frame in the middle of its screen: left = (screen width - window
// width) / 2, top likewise. Called on creation, before the window is shown.
void centrewindow(QWidget* window);
