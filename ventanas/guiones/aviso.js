var app = Application.currentApplication(); app.includeStandardAdditions = true; app.activate();
// A notice: its text, message and style ("critical" or "informational"), with one button.
function run(argv) {
  app.displayAlert(argv[0], { message: argv[1], as: argv[2], buttons: ['Aceptar'] });
}
