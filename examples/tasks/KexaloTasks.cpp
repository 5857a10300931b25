// The task list example: records its classes, then runs the console (in its window when there
// is a display) on port 8890.
#include "KXTerminalConsole.h"
#include "KXWindowFrontEnd.h"
#include "TaskListForm.h"
#include "TasksController.h"
#include "forms/KXAppForm.h"

int main(int argc, char** argv) {
  KXRegisterTasksController();
  TKXAppForm::SetAsMainForm<TKXTaskListForm>();
  return KXRunHost(argc, argv, KXRunConsoleWindow);
}
