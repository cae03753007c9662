var app = Application.currentApplication(); app.includeStandardAdditions = true; app.activate();
// The folder chooser: its prompt and, when given, the folder to start in.
// Answers the chosen folder's path, or nothing when the person cancelled.
function run(argv) {
  var opciones = { withPrompt: argv[0] };
  if (argv[1]) opciones.defaultLocation = Path(argv[1]);
  try {
    return app.chooseFolder(opciones).toString();
  } catch (e) {
    if (e.errorNumber === -128) return '';
    throw e;
  }
}
