'use client';

import { useEffect, useRef } from 'react';
import Box from '@mui/material/Box';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { css } from '@codemirror/lang-css';
import { html } from '@codemirror/lang-html';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { markdown } from '@codemirror/lang-markdown';
import { StreamLanguage, bracketMatching, indentOnInput } from '@codemirror/language';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, keymap, lineNumbers, highlightActiveLine } from '@codemirror/view';
import type { EditorLanguage } from '@/lib/developer/overrides';

// Mustache blocks ({{...}}) stand out; the rest of a template is markup text.
const handlebars = StreamLanguage.define<{ inBlock: boolean }>({
  startState: () => ({ inBlock: false }),
  token(stream, state) {
    if (state.inBlock) {
      if (stream.match('}}')) {
        state.inBlock = false;
        return 'bracket';
      }
      stream.next();
      return 'variableName';
    }
    if (stream.match('{{')) {
      state.inBlock = true;
      return 'bracket';
    }
    if (stream.match(/^<\/?[A-Za-z][\w-]*/)) return 'tagName';
    stream.next();
    return null;
  },
});

function languageExtension(language: EditorLanguage): Extension {
  switch (language) {
    case 'json':
      return json();
    case 'javascript':
      return javascript({ jsx: true });
    case 'typescript':
      return javascript({ typescript: true, jsx: true });
    case 'markdown':
      return markdown();
    case 'css':
      return css();
    case 'html':
      return html();
    case 'handlebars':
      return handlebars;
    default:
      return [];
  }
}

export interface CodeEditorProps {
  value: string;
  onChange: (value: string) => void;
  language: EditorLanguage;
  height: number | string;
  fontSize: number;
  label: string;
}

// A dark code editor with wrapped lines, highlighting for the given language.
export default function CodeEditor({ value, onChange, language, height, fontSize, label }: CodeEditorProps) {
  const host = useRef<HTMLDivElement | null>(null);
  const view = useRef<EditorView | null>(null);
  const languageSlot = useRef(new Compartment());
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    if (!host.current) return;
    const editor = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: value,
        extensions: [
          lineNumbers(),
          history(),
          indentOnInput(),
          bracketMatching(),
          highlightActiveLine(),
          keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
          EditorView.lineWrapping,
          oneDark,
          languageSlot.current.of(languageExtension(language)),
          EditorView.contentAttributes.of({ 'aria-label': label }),
          EditorView.theme({ '&': { height: '100%', fontSize: `${fontSize}px` }, '.cm-scroller': { overflow: 'auto' } }),
          EditorView.updateListener.of((u) => {
            if (u.docChanged) changed.current(u.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once; value and language follow below.
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (!editor) return;
    const text = editor.state.doc.toString();
    if (text !== value) editor.dispatch({ changes: { from: 0, to: text.length, insert: value } });
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({ effects: languageSlot.current.reconfigure(languageExtension(language)) });
  }, [language]);

  return (
    <Box
      ref={host}
      data-testid="code-editor"
      sx={{ height, borderRadius: 1, overflow: 'hidden', bgcolor: '#282c34', '& .cm-editor': { height: '100%' } }}
    />
  );
}
