// The panel's page as an extension tab runs it, without the extension: the
// page folder as `kobrel-prueba pagina` writes it, served from 127.0.0.1 to
// headless chromium, with no web view channel (so the page takes itself for
// a tab) and a stand-in `chrome.runtime.sendMessage` whose panel requests
// are answered here, by type, from `fondo`; every request is kept in
// `pedidos`. A type `fondo` lacks answers {}.
import { cerrarSiFalla } from './al-acabar.mjs';
import { servirPagina } from './ventana.mjs';

// The background's "estado" of a memory folder in order (the three main
// files filled in, no clients), with the app: no onboarding to show.
export const estadoEnOrden = ({ idioma, entradas }) => ({
  idioma,
  app: { version: '0.20.0', actualizacion: null, elegir: true },
  carpeta: 'memoria',
  ruta: '/home/ana/memoria',
  permiso: 'granted',
  contenido: {
    archivos: 3,
    perfil: { ruta: 'perfil.md', palabras: 120, sinRellenar: false },
    quienSoy: { ruta: 'quien-soy.md', sinRellenar: false },
    aprendizajes: { ruta: 'aprendizajes.md', entradas },
    clientes: [],
  },
  arranques: [],
});

// `fondo`: {tipo: reply object, or a function of the request giving one;
// {"error"} is a failure}. `antes(pagina)`: runs before navigating.
export async function abrirPestana({ fondo = {}, direccion = 'panel.html', antes } = {}) {
  const { raiz, contexto, cerrar } = await servirPagina('kobrel-pestana-');
  return cerrarSiFalla(cerrar, async () => {
    await contexto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: raiz.slice(0, -1) });
    const page = await contexto.newPage();
    const pedidos = [];
    await page.exposeFunction('__kobrelFondo', async (m) => {
      pedidos.push(m);
      const dada = fondo[m.tipo];
      const r = typeof dada === 'function' ? await dada(m) : dada;
      return r ?? {};
    });
    await page.addInitScript(() => {
      globalThis.chrome = {
        runtime: { id: 'prueba', sendMessage: (m) => globalThis.__kobrelFondo(m) },
        tabs: { create: async () => ({ id: 1 }) },
      };
    });
    await antes?.(page);
    await page.goto(raiz + direccion);
    return { pagina: page, raiz, pedidos, cerrar };
  });
}
