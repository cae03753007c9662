var app = Application.currentApplication(); app.includeStandardAdditions = true; app.activate();
// A choice: its text, message and buttons; the last button is the default.
// Answers the label pressed, or nothing when the person cancelled.
function run(argv) {
  var botones = argv.slice(2);
  try {
    return app.displayAlert(argv[0], {
      message: argv[1],
      buttons: botones,
      defaultButton: botones[botones.length - 1],
    }).buttonReturned;
  } catch (e) {
    if (e.errorNumber === -128) return '';
    throw e;
  }
}
