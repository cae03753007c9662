// The browser's extension API as the background uses it, in memory: the
// runtime (id, package addresses, manifest, message listeners, running
// contexts), tabs and windows. `llamadas` keeps every tab and window call.
export function chromeFalso({ id = 'faipgfdoeicgigekhnbcbemgofanjapp' } = {}) {
  const oyentes = [];
  const pestañas = [];
  const llamadas = [];
  const contextos = [];
  return {
    pestañas,
    llamadas,
    contextos,
    windows: {
      update: async (w, cambio) => {
        llamadas.push(['windows.update', w, cambio]);
      },
    },
    runtime: {
      getContexts: async ({ contextTypes }) => contextos.filter((c) => contextTypes.includes(c.contextType)),
      id,
      lastError: undefined,
      getURL: (ruta) => `chrome-extension://${id}/${ruta}`,
      getManifest: () => ({ version: '0.20.0' }),
      onMessage: { addListener: (f) => oyentes.push(f) },
    },
    tabs: {
      create: async (datos) => {
        const t = { id: 100 + pestañas.length, ...datos };
        pestañas.push(t);
        llamadas.push(['tabs.create', datos]);
        return t;
      },
      update: async (tab, cambio) => {
        llamadas.push(['tabs.update', tab, cambio]);
        return { id: tab, windowId: 9 };
      },
      remove: async (tab) => {
        llamadas.push(['tabs.remove', tab]);
      },
    },
    // Sends a message as a page would: the reply, or "sin respuesta" when
    // every listener declined it.
    enviar(mensaje, sender) {
      return new Promise((resolver) => {
        const alguno = oyentes.map((f) => f(mensaje, sender, resolver)).some((r) => r === true);
        if (!alguno) resolver('sin respuesta');
      });
    },
  };
}
