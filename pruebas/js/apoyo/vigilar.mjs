// Waiting on a window process of the program: `hasta` polls a condition
// until it gives a value, and fails at once, with the process's exit and
// standard error, when the process ends first (a window that could not
// start would otherwise be waited for until the test's time limit).
import { setTimeout as esperar } from 'node:timers/promises';

export function vigilar(hijo, nombre) {
  let fin = null;
  let errores = '';
  hijo.stderr?.on('data', (d) => { errores += d; });
  hijo.on('exit', (codigo, senal) => { fin = codigo ?? senal; });
  return async function hasta(condicion) {
    for (;;) {
      const v = await condicion();
      if (v) return v;
      if (fin !== null) throw new Error(`${nombre} ha acabado antes de tiempo (${fin}): ${errores}`);
      await esperar(50);
    }
  };
}
