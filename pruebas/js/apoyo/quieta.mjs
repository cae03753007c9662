// Waits until the control panel's page (in the app window or in a tab of the
// extension) has painted everything it asked for. The page counts its own
// work in flight (`pendientes` of anfitrion.js: each ask of the host, a
// repaint, the start-up, a button's action, a canvas until its first page);
// `quieta` returns once that count has been 0 at two animation frames in a
// row, so the last answer is in the page and a frame has been painted with
// it. No clock is raced: a slow host only makes the wait longer. `limite`
// (ms) only ends a page that never settles, with an error naming the work
// left; it never lets a wait pass. Only the tests read the count.
const LIMITE = 120_000;

export async function quieta(pagina, { limite = LIMITE } = {}) {
  await pagina.evaluate(async () => {
    const { pendientes } = await import('/anfitrion.js');
    let quietas = 0;
    // The first look is not at a frame: two frames follow it.
    globalThis.__kobrelQuieta = () => {
      quietas = pendientes() === 0 ? quietas + 1 : 0;
      return quietas >= 3;
    };
  });
  try {
    await pagina.waitForFunction(() => globalThis.__kobrelQuieta(), null, { polling: 'raf', timeout: limite });
  } catch (e) {
    if (e?.name !== 'TimeoutError') throw e;
    const quedan = await pagina.evaluate(async () => (await import('/anfitrion.js')).pendientes()).catch(() => '?');
    throw new Error(`La página no ha acabado en ${limite / 1000} s: le quedan ${quedan} peticiones o repintados en curso.`, { cause: e });
  }
}
