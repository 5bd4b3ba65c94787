// A check that would pull the toolkit into the core.
#include <QWidget>
