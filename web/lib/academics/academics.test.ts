import { describe, expect, it } from 'vitest';

import {
  EMPTY_SUBJECT_FORM,
  canSaveCatalogueForm,
  classesOfLevel,
  defaultKind,
  emptyStructureForm,
  parentOptions,
  searchStructure,
  structureFormFrom,
  structureInput,
  subjectFormFrom,
  subjectInput,
} from './academics';

const items = [
  { _id: 'f1', name: 'Engineering', kind: 'faculty' },
  { _id: 'd1', name: 'Civil', kind: 'department', parentId: 'f1', parentName: 'Engineering' },
];

describe('academics page rules', () => {
  it('starts a tertiary structure item as a faculty, others as a programme', () => {
    expect(defaultKind('tertiary')).toBe('faculty');
    expect(emptyStructureForm('primary').kind).toBe('programme');
  });

  it('leaves empty fields and credits out of a new subject', () => {
    const input = subjectInput({ ...EMPTY_SUBJECT_FORM, name: '  Biology ', code: ' ', credits: '' }, 'high_school', null);
    expect(input).toEqual({ name: 'Biology', educationLevel: 'high_school' });
    expect(subjectInput({ ...EMPTY_SUBJECT_FORM, name: 'B', credits: '2.5' }, 'primary', null).credits).toBe(2.5);
  });

  it('clears emptied fields of an edited subject and keeps its faculty', () => {
    const stored = { _id: 's1', name: 'Biology', code: 'BIO', credits: 4, faculty: 'Sciences' };
    const form = subjectFormFrom(stored);
    expect(form.credits).toBe('4');
    const input = subjectInput({ ...form, code: '', credits: '' }, 'primary', stored);
    expect(input.code).toBeNull();
    expect(input.credits).toBeNull();
    expect(input.faculty).toBe('Sciences');
  });

  it('refuses to save a credits field that is not a number', () => {
    expect(canSaveCatalogueForm({ name: 'B', credits: 'abc' })).toBe(false);
    expect(canSaveCatalogueForm({ name: 'B', credits: ' 3 ' })).toBe(true);
    expect(canSaveCatalogueForm({ name: ' ', credits: '' })).toBe(false);
  });

  it('names the chosen parent, else keeps the stored name', () => {
    const form = { ...emptyStructureForm('tertiary'), name: 'BSc Civil', kind: 'programme', parentId: 'd1' };
    expect(structureInput(form, 'tertiary', items, null)).toMatchObject({ parentId: 'd1', parentName: 'Civil' });
    const stored = { _id: 'p1', name: 'BSc Civil', kind: 'programme', parentId: 'gone', parentName: ' Old dept ' };
    expect(structureInput(structureFormFrom(stored), 'tertiary', items, stored)).toMatchObject({ parentId: 'gone', parentName: 'Old dept' });
  });

  it('sends "None" as no parent on a create and as null on an edit', () => {
    const create = structureInput({ ...emptyStructureForm('tertiary'), name: 'Science' }, 'tertiary', items, null);
    expect(create).not.toHaveProperty('parentId');
    expect(create).not.toHaveProperty('parentName');
    const edit = structureInput({ ...structureFormFrom(items[1]), parentId: '' }, 'tertiary', items, items[1]);
    expect(edit.parentId).toBeNull();
    expect(edit.parentName).toBeNull();
  });

  it('offers every loaded item but the edited one as a parent', () => {
    expect(parentOptions(items, 'd1')).toEqual([{ id: 'f1', label: 'Faculty \u00b7 Engineering' }]);
  });

  it('searches the kind label and narrows classes to the level', () => {
    expect(searchStructure(items, 'depart').map((d) => d._id)).toEqual(['d1']);
    const classes = [{ educationLevel: 'tertiary' }, { educationLevel: 'bogus' }, {}];
    expect(classesOfLevel(classes, 'primary')).toHaveLength(2);
  });
});
