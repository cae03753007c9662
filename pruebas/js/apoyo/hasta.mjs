// Waiting in the browser tests: `hasta` looks at a condition until it gives
// something and returns that. It has no time limit of its own (a busy
// machine may take long; CTest's timeout ends a hang) and names each wait
// on stderr, so a run ended by that timeout shows where it stood. It looks
// every 50 ms, so a state that comes and goes between two looks can be
// missed: wait for states that last ("at least n asked"), then check exact
// figures once. `parar`, when given, runs after each look that gave
// nothing and may throw to end the wait (a window that has ended).
// A tool for people (scripts/ver-panel.sh) sets `esperas.decir` to false,
// and the waits are not named.
import { setTimeout as esperar } from 'node:timers/promises';

export const esperas = { decir: true };

export async function hasta(condicion, { paso = String(condicion).replace(/\s+/g, ' '), parar } = {}) {
  if (esperas.decir) console.error(`esperando: ${paso}`);
  for (;;) {
    const v = await condicion();
    if (v) return v;
    parar?.();
    await esperar(50);
  }
}
