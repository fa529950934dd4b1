  // ---- The page's own words ------------------------------------------------
  // The messages about the game come from the program that made the puzzle;
  // the page's own labels, help and notices speak the player's language where
  // the page knows it, for a puzzle shared with people all over.
  var WORDS = {
    de: {
      'Show the picture faintly on the board': 'Das Bild blass auf dem Brett zeigen',
      'Pause': 'Pause',
      'Gather the loose pieces around the board': 'Die losen Teile um das Brett sammeln',
      'Show only the edge pieces': 'Nur die Randteile zeigen',
      'Fit the whole table on the screen': 'Den ganzen Tisch auf den Bildschirm bringen',
      'Full screen': 'Vollbild',
      'Keyboard help': 'Tastaturhilfe',
      'Keep playing': 'Weiterspielen',
      'Close the help': 'Hilfe schlie\u00dfen',
      '#help-title': 'Mit der Tastatur spielen',
      '#help-keys': '<dt><kbd>Tab</kbd></dt><dd>n\u00e4chstes loses Teil (<kbd>Umschalt</kbd> <kbd>Tab</kbd>: das vorige)</dd>' +
        '<dt><kbd>Eingabe</kbd> oder <kbd>Leertaste</kbd></dt><dd>das Teil aufnehmen, ablegen</dd>' +
        '<dt>Pfeiltasten</dt><dd>es bewegen; mit <kbd>Umschalt</kbd> um ein Pixel, mit <kbd>Strg</kbd> oder <kbd>Alt</kbd> um ein ganzes Feld des Bretts</dd>' +
        '<dt><kbd>Pos1</kbd></dt><dd>in die Mitte des Bretts</dd>' +
        '<dt><kbd>N</kbd></dt><dd>das n\u00e4chste lose Teil, das neben diese Gruppe geh\u00f6rt (neben die gelegten Teile, sobald eins liegt)</dd>' +
        '<dt><kbd>O</kbd></dt><dd>das aufgenommene Teil an den n\u00e4chsten offenen Platz neben dieser Gruppe</dd>' +
        '<dt><kbd>Esc</kbd></dt><dd>zur\u00fcck, wo es aufgenommen wurde</dd>' +
        '<dt><kbd>?</kbd></dt><dd>diese Hilfe zeigen oder verbergen</dd>',
      '#keys-short': 'Eingabe nimmt das Teil auf und legt es ab, die Pfeiltasten bewegen es, mit Strg um ein ganzes Feld; ' +
        'Pos1 bringt es in die Mitte des Bretts; Esc legt es zur\u00fcck; N findet ein Teil, das neben diese Gruppe geh\u00f6rt, ' +
        'O bringt das aufgenommene Teil an einen offenen Platz daneben. Das Fragezeichen zeigt alle Tasten.',
      'Corner piece': 'Eckteil',
      'Edge piece': 'Randteil',
      'Inner piece': 'Innenteil',
      'Group of {n} pieces, {rows}, {cols}': 'Gruppe aus {n} Teilen, {rows}, {cols}',
      'row {a}': 'Zeile {a}',
      'rows {a} to {b}': 'Zeilen {a} bis {b}',
      'column {a}': 'Spalte {a}',
      'columns {a} to {b}': 'Spalten {a} bis {b}',
      'Row {row}, column {col}': 'Zeile {row}, Spalte {col}',
      'This puzzle page is damaged: its piece list does not match its size.':
        'Diese Puzzleseite ist besch\u00e4digt: Ihre Liste der Teile passt nicht zu ihrer Gr\u00f6\u00dfe.',
      'The piece image {files} could not be loaded. It must lie in the same folder as this page.':
        'Das Bild des Teils {files} lie\u00df sich nicht laden. Es muss im selben Ordner wie diese Seite liegen.',
      'The piece images {files} could not be loaded. They must lie in the same folder as this page.':
        'Die Bilder der Teile {files} lie\u00dfen sich nicht laden. Sie m\u00fcssen im selben Ordner wie diese Seite liegen.',
      '{files} and {n} more': '{files} und {n} weitere',
    },
    fr: {
      'Show the picture faintly on the board': 'Montrer l\u2019image en transparence sur le plateau',
      'Pause': 'Pause',
      'Gather the loose pieces around the board': 'Rassembler les pi\u00e8ces libres autour du plateau',
      'Show only the edge pieces': 'Ne montrer que les pi\u00e8ces du bord',
      'Fit the whole table on the screen': 'Voir toute la table \u00e0 l\u2019\u00e9cran',
      'Full screen': 'Plein \u00e9cran',
      'Keyboard help': 'Aide du clavier',
      'Keep playing': 'Continuer \u00e0 jouer',
      'Close the help': 'Fermer l\u2019aide',
      '#help-title': 'Jouer au clavier',
      '#help-keys': '<dt><kbd>Tab</kbd></dt><dd>pi\u00e8ce libre suivante (<kbd>Maj</kbd> <kbd>Tab</kbd>\u00a0: la pr\u00e9c\u00e9dente)</dd>' +
        '<dt><kbd>Entr\u00e9e</kbd> ou <kbd>Espace</kbd></dt><dd>prendre la pi\u00e8ce, la poser</dd>' +
        '<dt>Fl\u00e8ches</dt><dd>la d\u00e9placer\u00a0; avec <kbd>Maj</kbd> d\u2019un pixel, avec <kbd>Ctrl</kbd> ou <kbd>Alt</kbd> d\u2019une case enti\u00e8re du plateau</dd>' +
        '<dt><kbd>Origine</kbd></dt><dd>au milieu du plateau</dd>' +
        '<dt><kbd>N</kbd></dt><dd>la prochaine pi\u00e8ce libre qui va \u00e0 c\u00f4t\u00e9 de ce groupe (des pi\u00e8ces pos\u00e9es d\u00e8s qu\u2019il y en a)</dd>' +
        '<dt><kbd>O</kbd></dt><dd>la pi\u00e8ce prise vers la prochaine place libre \u00e0 c\u00f4t\u00e9 de ce groupe</dd>' +
        '<dt><kbd>\u00c9chap</kbd></dt><dd>la remettre o\u00f9 elle a \u00e9t\u00e9 prise</dd>' +
        '<dt><kbd>?</kbd></dt><dd>montrer ou cacher cette aide</dd>',
      '#keys-short': 'Entr\u00e9e prend la pi\u00e8ce et la pose, les fl\u00e8ches la d\u00e9placent, avec Ctrl d\u2019une case enti\u00e8re\u00a0; ' +
        'Origine l\u2019am\u00e8ne au milieu du plateau\u00a0; \u00c9chap la remet en place\u00a0; N trouve une pi\u00e8ce qui va \u00e0 c\u00f4t\u00e9 de ce groupe, ' +
        'O am\u00e8ne la pi\u00e8ce prise \u00e0 une place libre \u00e0 c\u00f4t\u00e9. Le point d\u2019interrogation montre toutes les touches.',
      'Corner piece': 'Pi\u00e8ce de coin',
      'Edge piece': 'Pi\u00e8ce de bord',
      'Inner piece': 'Pi\u00e8ce int\u00e9rieure',
      'Group of {n} pieces, {rows}, {cols}': 'Groupe de {n} pi\u00e8ces, {rows}, {cols}',
      'row {a}': 'ligne {a}',
      'rows {a} to {b}': 'lignes {a} \u00e0 {b}',
      'column {a}': 'colonne {a}',
      'columns {a} to {b}': 'colonnes {a} \u00e0 {b}',
      'Row {row}, column {col}': 'Ligne {row}, colonne {col}',
      'This puzzle page is damaged: its piece list does not match its size.':
        'Cette page de puzzle est endommag\u00e9e\u00a0: sa liste de pi\u00e8ces ne correspond pas \u00e0 sa taille.',
      'The piece image {files} could not be loaded. It must lie in the same folder as this page.':
        'L\u2019image de pi\u00e8ce {files} n\u2019a pas pu \u00eatre charg\u00e9e. Elle doit se trouver dans le m\u00eame dossier que cette page.',
      'The piece images {files} could not be loaded. They must lie in the same folder as this page.':
        'Les images de pi\u00e8ces {files} n\u2019ont pas pu \u00eatre charg\u00e9es. Elles doivent se trouver dans le m\u00eame dossier que cette page.',
      '{files} and {n} more': '{files} et {n} autres',
    },
  };

  // The first of the player's languages the page speaks; none for English.
  var playersLanguage = (function () {
    var wanted = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ''];
    for (var n = 0; n < wanted.length; n++) {
      var code = String(wanted[n]).toLowerCase().split('-')[0];
      if (code === 'en') return '';
      if (WORDS[code]) return code;
    }
    return '';
  })();

  // An English text in the player's language, with each {name} in it
  // replaced by values[name].
  function say(text, values) {
    var out = playersLanguage && WORDS[playersLanguage][text] || text;
    return out.replace(/\{(\w+)\}/g, function (all, name) { return values && name in values ? values[name] : all; });
  }

  function speakThePlayersLanguage() {
    if (!playersLanguage) return;
    var words = WORDS[playersLanguage];
    document.querySelectorAll('[aria-label]').forEach(function (el) {
      var text = words[el.getAttribute('aria-label')];
      if (!text) return;
      el.setAttribute('aria-label', text);
      el.lang = playersLanguage;
    });
    byId('help-title').textContent = words['#help-title'];
    byId('help-keys').innerHTML = words['#help-keys'];
    byId('help').lang = playersLanguage;
    byId('keys-short').textContent = words['#keys-short'];
    byId('keys-short').lang = playersLanguage;
    table.lang = playersLanguage;
  }
  speakThePlayersLanguage();

