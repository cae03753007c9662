// A test's clean-up. node runs a test's after-hooks in the order they were
// registered and skips the rest once one throws, so a folder removed before
// the browser that writes into it is closed could leave the browser running
// and the test never ending. Steps given here run when the test ends in the
// reverse order (what was made last goes first: the browser before the home
// its host writes in), every one of them even when another fails; a failure
// then fails the test. Helpers that make a test's home and its window give
// their steps to the same list.
//
//   const casa = casaDePrueba();
//   alAcabar(t, casa.limpiar);
//   const navegador = await abrirExtension({ casa, archivos });
//   alAcabar(t, () => navegador.cerrar());
const listas = new WeakMap();

export function alAcabar(t, paso) {
  let pasos = listas.get(t);
  if (!pasos) {
    const estos = [];
    pasos = estos;
    listas.set(t, estos);
    t.after(async () => {
      const fallos = [];
      while (estos.length > 0) {
        try {
          await estos.pop()();
        } catch (e) {
          fallos.push(e);
        }
      }
      if (fallos.length === 1) throw fallos[0];
      if (fallos.length > 1) throw new AggregateError(fallos, `han fallado ${fallos.length} pasos de la limpieza`);
    });
  }
  pasos.push(paso);
}

// What `hacer` gives (a browser, a server, a page opened); when it throws,
// `cerrar` ends what was started so far before the error goes on, so that a
// start that failed leaves nothing running that would keep the test from
// ending.
export async function cerrarSiFalla(cerrar, hacer) {
  try {
    return await hacer();
  } catch (e) {
    await Promise.resolve().then(cerrar).catch(() => {});
    throw e;
  }
}
