// Waiting on a window process of the program: `hasta` waits for a condition
// as the shared one does, and fails at once, with the process's exit and
// standard error, when the process ends first (a window that could not
// start would otherwise be waited for until the test's time limit).
import { hasta } from './hasta.mjs';

export function vigilar(hijo, nombre) {
  let fin = null;
  let errores = '';
  hijo.stderr?.on('data', (d) => { errores += d; });
  hijo.on('exit', (codigo, senal) => { fin = codigo ?? senal; });
  const parar = () => {
    if (fin !== null) throw new Error(`${nombre} ha acabado antes de tiempo (${fin}): ${errores}`);
  };
  return (condicion) => hasta(condicion, { parar });
}
